#include "engine/base/CriticalSection.h"

namespace tarn {

TCriticalSection* NewCriticalSection() { return new TCriticalSection(); }

// The mutex is ready once constructed and is torn down by its destructor, so
// initialising and finishing a section have nothing left to do.
void InitCriticalSection(TCriticalSection*) {}

void AcquireCriticalSection(TCriticalSection* section) { section->lock(); }

void ReleaseCriticalSection(TCriticalSection* section) { section->unlock(); }

void DoneCriticalSection(TCriticalSection*) {}

void DisposeCriticalSection(TCriticalSection*& section) {
  delete section;
  section = nullptr;
}

}  // namespace tarn

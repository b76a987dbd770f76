// The engine's in-process lock: a re-entrant critical section.
#pragma once

#include <mutex>

namespace tarn {

using TCriticalSection = std::recursive_mutex;

// Life of a section: New, Init, any number of Acquire/Release pairs, Done,
// Dispose. Whoever allocates a section frees it.
TCriticalSection* NewCriticalSection();
void InitCriticalSection(TCriticalSection* section);
void AcquireCriticalSection(TCriticalSection* section);
void ReleaseCriticalSection(TCriticalSection* section);
void DoneCriticalSection(TCriticalSection* section);
// Frees the section (nothing when null) and clears the caller's variable.
void DisposeCriticalSection(TCriticalSection*& section);

}  // namespace tarn

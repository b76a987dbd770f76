#include "engine/sql/Join.h"

#include "engine/sql/SourceTable.h"

namespace tarn {

TJoin::~TJoin() {
  try {
    DropFilter();
  } catch (...) {
    // A destructor cannot pass the failure on; the cursor keeps a filter it
    // frees itself when it closes.
  }
}

void TJoin::DropFilter() {
  StopProbing();
  TFilter* const filter = Filter;
  Filter = nullptr;
  // A closed cursor holds no filters any more.
  if (filter != nullptr && ToTable->IsOpen()) ToTable->Cursor->DropFilter(filter);
}

void TJoin::StopProbing() {
  if (Probe == nullptr) return;
  if (ToTable->Probe == Probe.get()) ToTable->Probe = nullptr;
  Probe.reset();
}

}  // namespace tarn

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
  TFilter* const filter = Filter;
  Filter = nullptr;
  // A closed cursor holds no filters any more.
  if (filter != nullptr && ToTable->IsOpen()) ToTable->Cursor->DropFilter(filter);
}

}  // namespace tarn

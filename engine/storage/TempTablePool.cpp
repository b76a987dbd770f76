#include "engine/storage/TempTablePool.h"

#include <algorithm>
#include <string>

#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"

namespace tarn {

TTempTablePool::TTempTablePool(TDataSession& session) : FSession(session) {}

TTempTablePool::~TTempTablePool() { Clear(); }

bool TTempTablePool::Accepts(const TDataDirectory& directory) const {
  // A folder that keeps its tables open would find a kept table open when
  // the result's cursor opens it exclusively.
  return FTables.size() < MaxTables && !FSession.Engine.Settings().CreateTempTablesInDatabase &&
         !directory.KeepTablesOpen && FSession.IsPrivateDirectory(directory);
}

bool TTempTablePool::Holds(const TDataDirectory& directory) const {
  return std::any_of(FTables.begin(), FTables.end(),
                     [&directory](const auto& table) { return &table->Directory == &directory; });
}

void TTempTablePool::Keep(std::unique_ptr<TDataTable> table) {
  TDataDirectory& directory = table->Directory;
  if (!Holds(directory)) FSession.HoldDataDirectory(directory);
  FTables.push_back(std::move(table));
}

std::unique_ptr<TDataTable> TTempTablePool::Take(TDataDirectory& directory) {
  if (directory.KeepTablesOpen) return nullptr;
  // The most recently kept first: its pages are the likeliest still cached.
  for (auto it = FTables.rbegin(); it != FTables.rend(); ++it) {
    if (&(*it)->Directory != &directory) continue;
    std::unique_ptr<TDataTable> table = std::move(*it);
    FTables.erase(std::next(it).base());
    ReleaseIfUnused(directory);
    return table;
  }
  return nullptr;
}

void TTempTablePool::ReleaseIfUnused(TDataDirectory& directory) {
  if (!Holds(directory)) FSession.CloseDataDirectory(&directory);
}

void TTempTablePool::Clear() {
  while (!FTables.empty()) {
    std::unique_ptr<TDataTable> table = std::move(FTables.back());
    FTables.pop_back();
    TDataDirectory& directory = table->Directory;
    const std::string name = table->Name;
    table.reset();
    // Its files went as it closed.
    directory.ReleaseTempClaim(name);
    ReleaseIfUnused(directory);
  }
}

}  // namespace tarn

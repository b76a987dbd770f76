// The emptied temporary tables a session keeps for its next canned
// results. A result table of the session's private folder that its last
// user closes is not deleted: its files are cut to nothing and kept open,
// and the next result takes it instead of claiming a name and creating,
// opening and deleting three files. A kept table is no longer listed in its
// folder; the pool holds the folder open while it keeps any of its tables,
// and with it the claim of each kept table's name (TempTableClaim.h).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tarn {

class TDataDirectory;
class TDataSession;
class TDataTable;

class TTempTablePool {
 public:
  static constexpr std::size_t MaxTables = 4;

  explicit TTempTablePool(TDataSession& session);
  ~TTempTablePool();
  TTempTablePool(const TTempTablePool&) = delete;
  TTempTablePool& operator=(const TTempTablePool&) = delete;

  // Whether a reusable table of Directory that is closing now may join:
  // the folder is the session's private folder, where results go, it does
  // not keep its tables open, and the pool has room.
  bool Accepts(const TDataDirectory& directory) const;
  // Keeps an emptied table taken off its folder's list.
  void Keep(std::unique_ptr<TDataTable> table);
  // A kept table of Directory, handed over; null when there is none or the
  // folder keeps its tables open.
  std::unique_ptr<TDataTable> Take(TDataDirectory& directory);
  // Whether the pool holds Directory open.
  bool Holds(const TDataDirectory& directory) const;
  std::size_t Count() const { return FTables.size(); }
  // Frees every kept table (a temporary file goes when it closes) and lets
  // go of the folders.
  void Clear();

 private:
  // Lets go of Directory once no kept table is of it.
  void ReleaseIfUnused(TDataDirectory& directory);

  TDataSession& FSession;
  std::vector<std::unique_ptr<TDataTable>> FTables;
};

}  // namespace tarn

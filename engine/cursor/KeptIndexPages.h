// TKeptIndexPages: copies of the index pages a run of key searches went
// through, for as long as the table stays as it was when they were read.
// A join probes its target's index once for every row of its source, at
// keys in no order: the index file's own cache, a few dozen pages, keeps
// the root and little else, and each search would read and decode its
// branch and leaf pages from the file again. The copies are only ever
// read; they are dropped whole when the table's data or index change
// (any write, by this process or, seen at the next read lock, another's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/storage/IndexPage.h"

namespace tarn {

class TKeptIndexPages {
 public:
  // What the copies belong to: the table's data and index change counts
  // and its index file's page count.
  struct TStamp {
    std::int32_t DataChanges = 0;
    std::int32_t IndexChanges = 0;
    std::int32_t IndexPages = 0;
    bool operator==(const TStamp&) const = default;
  };

  // The most bytes of page entries kept: the branch pages come first (every
  // search passes them), then the leaves as searches reach them.
  static constexpr std::size_t kMaxKeptBytes = 12u << 20;

  // Drops every copy unless they belong to stamp.
  void Check(const TStamp& stamp);
  // Drops every copy (the table changed, its new counts not yet known).
  void Clear();
  // The copy of page number of index, or nullptr.
  const TIndexPageData* Find(std::uint8_t index, std::int32_t number) const;
  // Keeps a copy of page (number of index) while there is room.
  void Keep(std::uint8_t index, std::int32_t number, const TIndexPageData& page);
  std::size_t KeptBytes() const { return FBytes; }

 private:
  static std::uint64_t KeyOf(std::uint8_t index, std::int32_t number) {
    return (static_cast<std::uint64_t>(index) << 32) | static_cast<std::uint32_t>(number);
  }

  TStamp FStamp;
  std::unordered_map<std::uint64_t, std::unique_ptr<TIndexPageData>> FPages;
  std::size_t FBytes = 0;
};

}  // namespace tarn

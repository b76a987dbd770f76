// The keys that bound one comparison's entries in the active index, as
// TDataCursor::BuildRangeKeys makes them and the range counts and bitmaps
// use them.
//
// Text compared under a locale other than 0 orders by collation levels: no
// key lies just above (below) a value, since a text that differs only in
// letter case or accents may sort between the value and any key one could
// step to. A > or < on such text is therefore the >= or <= range with the
// entries equal to the value left out; and a prefix range may hold texts
// whose first characters collate apart from the prefix while the whole text
// sorts inside it, so each entry is checked.
#pragma once

#include <cstdint>

#include "engine/cursor/IndexKey.h"

namespace tarn {

struct TRangeKeys {
  // On entry to BuildRangeKeys: Low holds the value's key (the null flag
  // and the key bytes of the first key field), High the upper bound of a
  // BETWEEN; on return both bound the range.
  TKeyBuffer Low{};
  TKeyBuffer High{};
  // No key can bound the range: it holds no entry.
  bool Empty = false;
  // Entries whose first key field equals Value are outside the range.
  bool ExcludeValue = false;
  // Not 0: only entries whose first PrefixLength characters collate equal
  // to Value's are inside (IgnoreCase: in any letter case).
  std::uint32_t PrefixLength = 0;
  bool IgnoreCase = false;
  TKeyBuffer Value{};
};

}  // namespace tarn

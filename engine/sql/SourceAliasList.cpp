/*
 * Keeps names sorted and unique by binary search, so that two lists with the same names also agree
 * position by position, whatever order the names were added in.
 */
#include "engine/sql/SourceAliasList.h"

#include <algorithm>

#include "engine/base/LocaleText.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// Names compare as short strings: only their first 255 characters count.
int CompareAlias(const std::string& a, const std::string& b) {
  return CompareShortText(a.substr(0, sqllimit::MaxShortText), b.substr(0, sqllimit::MaxShortText));
}

}  // namespace

void TSourceAliasStringList::Add(const std::string& name) {
  std::size_t index = 0;
  if (Find(name, index)) return;
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), name);
}

// Finds the lower bound: looking for B in A, C narrows low and high to 1, so index is 1, the place
// where Add inserts B.
bool TSourceAliasStringList::Find(const std::string& name, std::size_t& index) const {
  std::size_t low = 0;
  std::size_t high = FItems.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (CompareAlias(FItems[middle], name) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  index = low;
  return low < FItems.size() && CompareAlias(FItems[low], name) == 0;
}

bool TSourceAliasStringList::operator==(const TSourceAliasStringList& other) const {
  // The four-iterator form of std::equal also makes lists of different length unequal.
  return std::equal(FItems.begin(), FItems.end(), other.FItems.begin(), other.FItems.end(),
                    [](const std::string& a, const std::string& b) { return CompareAlias(a, b) == 0; });
}

}  // namespace tarn

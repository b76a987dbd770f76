/*
 * Keeps texts, each with an untyped pointer, in the order they were added or in locale order once
 * sorting is on. All ordering and matching goes through Compare, which reads the current locale,
 * so the binary searches are right only while the items are sorted under that same locale. Adding
 * to a sorted list uses Find both to detect an equal item and to choose the place, and the
 * duplicates setting decides what a match means.
 */
#include "engine/base/LocaleStringList.h"

#include <algorithm>
#include <limits>

namespace tarn {

namespace {

// Compare takes a 16-bit length in which 0 means whole strings; uncapped, a prefix of 65536 would
// wrap to 0.
constexpr std::size_t kMaxCompareLength = std::numeric_limits<std::uint16_t>::max();

}  // namespace

void TLocaleStringList::SetLocale(TLocaleId locale) {
  // Set before sorting, because Compare reads it.
  Locale = locale;
  if (Sorted) Sort();
}

// Turning sorting off leaves the items in their present order.
void TLocaleStringList::SetSorted(bool sorted) {
  if (sorted && !Sorted) Sort();
  Sorted = sorted;
}

void TLocaleStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TLocaleStringList::Strings(int index) const {
  CheckIndex(index);
  return Items[static_cast<std::size_t>(index)].Text;
}

void* TLocaleStringList::Objects(int index) const {
  CheckIndex(index);
  return Items[static_cast<std::size_t>(index)].Object;
}

void TLocaleStringList::PutObject(int index, void* object) {
  CheckIndex(index);
  Items[static_cast<std::size_t>(index)].Object = object;
}

int TLocaleStringList::Add(const std::string& s) { return AddObject(s, nullptr); }

int TLocaleStringList::AddObject(const std::string& s, void* object) {
  // An unsorted list appends and never checks for duplicates; on a sorted one Find replaces this
  // index.
  int index = Count();
  if (Sorted) {
    if (Find(s, index)) {
      // The item already there keeps its own object; the one passed in is not stored.
      if (Duplicates == TDuplicates::dupIgnore) return index;
      if (Duplicates == TDuplicates::dupError) throw EStringListError("String list does not allow duplicates");
    }
  }
  Items.insert(Items.begin() + index, TItem{s, object});
  return index;
}

void TLocaleStringList::Insert(int index, const std::string& s, void* object) {
  if (Sorted) throw EStringListError("Operation not allowed on sorted string list");
  // An index equal to Count is allowed and appends.
  if (index < 0 || index > Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  Items.insert(Items.begin() + index, TItem{s, object});
}

// Drops the object pointer without freeing what it points to.
void TLocaleStringList::Delete(int index) {
  CheckIndex(index);
  Items.erase(Items.begin() + index);
}

void TLocaleStringList::Clear() { Items.clear(); }

int TLocaleStringList::IndexOf(const std::string& s) const {
  if (Sorted) {
    int index = 0;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (Compare(Items[static_cast<std::size_t>(i)].Text, s) == 0) return i;
  return -1;
}

int TLocaleStringList::Compare(const std::string& a, const std::string& b, std::uint16_t length) const {
  return CompareLocaleText(Locale, a.c_str(), b.c_str(), true, length);
}

void TLocaleStringList::Sort() {
  // The stable sort keeps equal items in their previous relative order.
  std::stable_sort(Items.begin(), Items.end(),
                   [this](const TItem& a, const TItem& b) { return Compare(a.Text, b.Text) < 0; });
}

bool TLocaleStringList::Find(const std::string& s, int& index) const {
  bool found = false;
  int lo = 0;
  int hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = Compare(Items[static_cast<std::size_t>(mid)].Text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Makes lo pass hi, which ends the loop with this match as the index. With dupAccept the
        // search goes on below: for three equal items it answers 0, otherwise 1.
        if (Duplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

bool TLocaleStringList::FindWildcard(const std::string& s, int& index) const {
  // Compares an item with S, a trailing "*" making the item a prefix.
  auto compareItem = [this, &s](const std::string& item) {
    // "run*" compares only its first 3 characters, so it matches "running". A lone "*" is ordinary
    // text, since its prefix length of 0 would mean whole strings.
    if (!item.empty() && item.back() == '*' && item.size() > 1) {
      const std::size_t prefix = std::min(item.size() - 1, kMaxCompareLength);
      return Compare(item, s, static_cast<std::uint16_t>(prefix));
    }
    return Compare(item, s);
  };
  bool found = false;
  int lo = 0;
  int hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = compareItem(Items[static_cast<std::size_t>(mid)].Text);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (Duplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  if (!found) {
    // A "*" item sorts by its whole text, "*" included, so texts between it
    // and the words it covers can steer the search away from it.
    for (int i = 0; i < Count(); ++i) {
      const std::string& item = Items[static_cast<std::size_t>(i)].Text;
      if (item.size() > 1 && item.back() == '*' && compareItem(item) == 0) {
        index = i;
        return true;
      }
    }
  }
  index = lo;
  return found;
}

bool TLocaleStringList::FindPrefix(const std::string& s, int& index, std::uint16_t length) const {
  bool found = false;
  // Index is input as well as output, so set it before the call. With "car", "cart", "cat" and the
  // prefix "car" of length 3, starting at 0 finds 0, starting at 1 finds 1, and starting at 2
  // finds nothing.
  int lo = index < 0 ? 0 : index;
  int hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = Compare(Items[static_cast<std::size_t>(mid)].Text, s, length);
    if (c < 0) {
      lo = mid + 1;
    } else {
      // Keep looking below a match: the lowest one is wanted.
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = lo;
  return found;
}

}  // namespace tarn

// A string list whose order and searches follow a locale: the text index's
// words and word lists. Comparisons ignore case; locale 0 compares bytes
// after upper-casing.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/LocaleText.h"

namespace tarn {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class EStringListError : public std::runtime_error {
 public:
  explicit EStringListError(const std::string& message) : std::runtime_error(message) {}
};

class TLocaleStringList {
 public:
  TLocaleStringList() = default;
  virtual ~TLocaleStringList() = default;

  TLocaleId GetLocale() const { return Locale; }
  // A sorted list is sorted again under the new locale.
  void SetLocale(TLocaleId locale);

  bool GetSorted() const { return Sorted; }
  // Sorting turns on with a sort.
  void SetSorted(bool sorted);
  TDuplicates GetDuplicates() const { return Duplicates; }
  void SetDuplicates(TDuplicates duplicates) { Duplicates = duplicates; }

  int Count() const { return static_cast<int>(Items.size()); }
  // Index must lie in 0..Count-1, else EStringListError.
  const std::string& Strings(int index) const;
  void* Objects(int index) const;
  void PutObject(int index, void* object);

  // A sorted list adds where Find says; an equal item is then skipped
  // (dupIgnore, giving its index), added before the equal ones (dupAccept) or
  // refused with EStringListError (dupError). Returns the item's index.
  int Add(const std::string& s);
  int AddObject(const std::string& s, void* object);
  // Refused on a sorted list (it would break the order).
  void Insert(int index, const std::string& s, void* object = nullptr);
  void Delete(int index);
  void Clear();
  // Index of an item equal to S (ignoring case), -1 when none; sorted lists
  // search with Find.
  int IndexOf(const std::string& s) const;

  virtual void Sort();
  // Binary search. True when an equal item exists; Index is then the first
  // equal item when duplicates are accepted (else the one found), otherwise
  // where S would be inserted.
  virtual bool Find(const std::string& s, int& index) const;
  // The same, except that an item ending in "*" matches every S that starts
  // with the text before the "*". A matching "*" item is found wherever it
  // sorts.
  virtual bool FindWildcard(const std::string& s, int& index) const;
  // Searches from the given Index on, comparing only Length characters (0 =
  // whole strings), and answers the lowest matching item. Calling it again
  // with Index one past the match walks every item with that prefix in
  // list order.
  virtual bool FindPrefix(const std::string& s, int& index, std::uint16_t length) const;

 protected:
  int Compare(const std::string& a, const std::string& b, std::uint16_t length = 0) const;

 private:
  struct TItem {
    std::string Text;
    void* Object = nullptr;
  };
  void CheckIndex(int index) const;

  std::vector<TItem> Items;
  TLocaleId Locale = 0;
  bool Sorted = false;
  TDuplicates Duplicates = TDuplicates::dupIgnore;
};

}  // namespace tarn

// A sorted list of table names (correlation names) compared ignoring case,
// for comparing two lists of names as sets.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarn {

class TSourceAliasStringList {
 public:
  // Keeps the list sorted; a name already held (in any case) is not added
  // again.
  void Add(const std::string& name);
  // The index of the name's first match in the sorted list; false and the
  // place the name belongs when there is none.
  bool Find(const std::string& name, std::size_t& index) const;
  void Clear() { FItems.clear(); }
  std::size_t Count() const { return FItems.size(); }
  const std::string& operator[](std::size_t index) const { return FItems[index]; }
  bool operator==(const TSourceAliasStringList& other) const;

 private:
  std::vector<std::string> FItems;
};

}  // namespace tarn

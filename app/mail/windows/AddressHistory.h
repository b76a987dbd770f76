// The remembered texts of one address box (To, CC or BCC), kept in a
// section of history.ini in the home folder: newest first, at most
// kMaxEntries, no text twice. Read anew on every call, so two windows see
// each other's additions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace belvane {

class TAddressHistory {
 public:
  static constexpr std::size_t kMaxEntries = 20;

  // FileName is the history file, Section e.g. "EmailForm_To".
  TAddressHistory(std::string fileName, std::string section);

  std::vector<std::string> Items() const;
  // Puts Text (UTF-8) first, dropping an equal older entry and whatever
  // falls past the limit. A blank text is not remembered. Raises
  // EIniFileError when the file cannot be written.
  void Add(const std::string& text);
  void Clear();

 private:
  void Store(const std::vector<std::string>& items);

  std::string FFileName;
  std::string FSection;
};

}  // namespace belvane

// A settings file of sections in square brackets and key=value lines.
//
// Every read and write opens the file anew, so a value another window (or
// another program) wrote meanwhile is always seen; nothing is cached.
// Section and key names compare without regard to ASCII case; values are
// trimmed of blanks; the first occurrence of a key wins. Lines may end in
// CRLF or LF; written lines end in LF.
//
// A missing file reads as every default and is not created by reading. A
// write keeps every other line (comments too) where it was, writes the whole
// file to a new temporary file beside it and renames that over the old one,
// so a reader never sees half a file. A new file gets mode 0600, as it may
// hold a mail password; an existing file keeps its mode. Any failure other
// than a missing file raises EIniFileError naming the file and the system's
// reason.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace belvane {

class EIniFileError : public std::runtime_error {
 public:
  explicit EIniFileError(const std::string& message) : std::runtime_error(message) {}
};

class TIniFile {
 public:
  // Keys and their values, in the order they are written.
  using TKeyValues = std::vector<std::pair<std::string, std::string>>;

  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  // The value of Key in Section; DefaultValue when the key is missing. A key
  // present with an empty value gives the empty text.
  std::string ReadString(std::string_view section, std::string_view key, const std::string& defaultValue) const;
  // A decimal integer; DefaultValue when the key is missing or not one.
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
  // An integer, non-zero meaning true; DefaultValue when missing or not one.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  // A number with "." as its decimal point, whatever the locale.
  double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;

  // Sets Key in Section, adding the key at the end of its section, or the
  // section at the end of the file, when missing. A line break in any of the
  // three, "=" in Key or "]" in Section would break the file's lines and is
  // refused.
  void WriteString(std::string_view section, std::string_view key, const std::string& value);
  // Sets every key of Values in Section as WriteString does, in one rewrite
  // of the file: a caller storing many keys at once (a grid's columns) pays
  // for one read, one temporary file and one rename. Every key and value is
  // checked first, so a refused one leaves the file as it was. No values:
  // the file is not touched (nor made).
  void WriteStrings(std::string_view section, const TKeyValues& values);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  // Written as 1 or 0.
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Written with "." and the fewest digits that read back the same number.
  void WriteFloat(std::string_view section, std::string_view key, double value);

 private:
  std::string FFileName;
};

}  // namespace belvane

/*
 * Keeps the ordered column list and converts it to and from settings entries. Public edits change
 * FColumns first and tell the handler afterwards, so the handler sees the finished list.
 * SaveLayout writes the same three-part text that ParseColumn reads back. LoadLayout matches each
 * parsed entry to a column through IndexOf, builds a second list in the stored order and swaps it
 * in before the single notification.
 */
#include "app/widgets/GridColumns.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "app/widgets/IniFile.h"

namespace belvane {
namespace {

// Folds only A to Z, so the result does not depend on the locale and other bytes must match
// exactly. The size check comes first because std::equal takes no end for b.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Read where a key is missing; no stored entry can equal it, as the
// settings file's values are single lines.
const std::string kMissing = "\n";

// Keys count from 1 while indexes count from 0: index 0 gives "Column1".
std::string ColumnKey(std::size_t index) { return "Column" + std::to_string(index + 1); }

struct TStoredColumn {
  std::string FieldName;
  int Width = 0;
  bool Visible = true;
};

// "<field>,<width>,<0|1>"; anything else (a hand-edited line) is skipped
// rather than guessed at.
std::optional<TStoredColumn> ParseColumn(const std::string& entry) {
  // Counted from the end, so a field name holding a comma still reads.
  const std::size_t second = entry.rfind(',');
  // A comma at position 0 must not reach the second search: second - 1 would wrap round and search
  // the whole entry. In "Product,200,1" second is 11 and first is 7.
  const std::size_t first = second == 0 || second == std::string::npos ? std::string::npos : entry.rfind(',', second - 1);
  // A first comma at position 0 means an empty field name.
  if (first == 0 || first == std::string::npos) return std::nullopt;
  TStoredColumn column;
  column.FieldName = entry.substr(0, first);
  const char* widthBegin = entry.data() + first + 1;
  const char* widthEnd = entry.data() + second;
  const auto [end, error] = std::from_chars(widthBegin, widthEnd, column.Width);
  // The number must fill the whole part: "80px" stops at the p and is refused, as is a width too
  // large for an int.
  if (error != std::errc() || end != widthEnd || column.Width < 0) return std::nullopt;
  const std::string visible = entry.substr(second + 1);
  if (visible != "0" && visible != "1") return std::nullopt;
  column.Visible = visible == "1";
  return column;
}

}  // namespace

void TGridColumns::Append(TGridColumn column) {
  // Clamped here so that Add and AddAll share one rule: a width of -5 is stored as 0.
  column.Width = std::max(0, column.Width);
  FColumns.push_back(std::move(column));
}

std::size_t TGridColumns::Add(const std::string& fieldName, const QString& title, int width) {
  TGridColumn column;
  column.FieldName = fieldName;
  column.Title = title;
  column.Width = width;
  Append(std::move(column));
  Changed();
  return FColumns.size() - 1;
}

void TGridColumns::AddAll(std::vector<TGridColumn> columns) {
  if (columns.empty()) return;
  for (TGridColumn& column : columns) Append(std::move(column));
  Changed();
}

void TGridColumns::Clear() {
  FColumns.clear();
  Changed();
}

int TGridColumns::IndexOf(const std::string& fieldName) const {
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    if (SameName(FColumns[i].FieldName, fieldName)) return static_cast<int>(i);
  // Where two columns show the same field, the loop has already answered the lower index.
  return -1;
}

void TGridColumns::SetWidth(std::size_t index, int width) {
  FColumns.at(index).Width = std::max(0, width);
  Changed();
}

void TGridColumns::SetVisible(std::size_t index, bool visible) {
  FColumns.at(index).Visible = visible;
  Changed();
}

void TGridColumns::SetTitle(std::size_t index, const QString& title) {
  FColumns.at(index).Title = title;
  Changed();
}

void TGridColumns::SetFooterValue(std::size_t index, const QString& text) {
  FColumns.at(index).FooterValue = text;
  Changed(TColumnsChange::Footer);
}

void TGridColumns::Move(std::size_t from, std::size_t to) {
  // Both indexes are checked before anything moves, so a throw leaves the list as it was.
  if (from >= FColumns.size() || to >= FColumns.size()) throw std::out_of_range("grid column index");
  if (from == to) return;
  TGridColumn column = std::move(FColumns[from]);
  FColumns.erase(FColumns.begin() + static_cast<std::ptrdiff_t>(from));
  // The target counts in the list after the removal, so the column ends up exactly at To. Moving 0
  // to 2 in A, B, C, D leaves B, C, D and then gives B, C, A, D.
  FColumns.insert(FColumns.begin() + static_cast<std::ptrdiff_t>(to), std::move(column));
  Changed();
}

void TGridColumns::SaveLayout(const std::string& fileName, const std::string& section) const {
  TIniFile::TKeyValues entries;
  for (std::size_t i = 0; i < FColumns.size(); ++i) {
    const TGridColumn& column = FColumns[i];
    entries.emplace_back(ColumnKey(i),
                         column.FieldName + "," + std::to_string(column.Width) + "," + (column.Visible ? "1" : "0"));
  }
  // All columns in one rewrite of the file, not one per column.
  TIniFile(fileName).WriteStrings(section, entries);
}

void TGridColumns::LoadLayout(const std::string& fileName, const std::string& section) {
  const TIniFile file(fileName);
  std::vector<TGridColumn> placed;
  std::vector<bool> taken(FColumns.size(), false);
  // Numbering must have no gaps: the first missing number ends the loop, while a malformed entry
  // only skips its own column.
  for (std::size_t i = 0;; ++i) {
    const std::string entry = file.ReadString(section, ColumnKey(i), kMissing);
    if (entry == kMissing) break;
    const std::optional<TStoredColumn> stored = ParseColumn(entry);
    if (!stored) continue;
    const int index = IndexOf(stored->FieldName);
    // Fields the program no longer shows, and a field named twice, are left
    // out: the program's own columns decide what there is.
    if (index < 0 || taken[static_cast<std::size_t>(index)]) continue;
    taken[static_cast<std::size_t>(index)] = true;
    // A copy, because IndexOf still needs the names in FColumns for later entries. Title and
    // footer text stay the program's own.
    TGridColumn column = FColumns[static_cast<std::size_t>(index)];
    column.Width = stored->Width;
    column.Visible = stored->Visible;
    placed.push_back(std::move(column));
  }
  // With columns A, B, C and stored entries for C and A, the result is C, A, B.
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    if (!taken[i]) placed.push_back(FColumns[i]);
  FColumns = std::move(placed);
  Changed();
}

}  // namespace belvane

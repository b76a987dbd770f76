/*
 * Keeps a short list of recent texts in one section of a settings file. The object holds only the
 * file name and section: Add reads the stored list through Items, moves the text to the front and
 * writes the whole list back through Store, and Clear stores an empty one.
 */
#include "app/mail/windows/AddressHistory.h"

#include <algorithm>
#include <utility>

#include "app/widgets/IniFile.h"

namespace belvane {
namespace {

constexpr char kCountKey[] = "Count";

std::string ItemKey(std::size_t index) { return "Item" + std::to_string(index + 1); }

// A settings line cannot hold a line break; a pasted one stands for a blank.
std::string OneLine(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

TAddressHistory::TAddressHistory(std::string fileName, std::string section)
    : FFileName(std::move(fileName)), FSection(std::move(section)) {}

std::vector<std::string> TAddressHistory::Items() const {
  const TIniFile ini(FFileName);
  // Brings a damaged count into range: -3 reads as 0, 500 as 20.
  const auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(
      ini.ReadInteger(FSection, kCountKey, 0), 0, static_cast<std::int32_t>(kMaxEntries)));
  std::vector<std::string> items;
  for (std::size_t i = 0; i < count; ++i) {
    std::string item = ini.ReadString(FSection, ItemKey(i), "");
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

void TAddressHistory::Add(const std::string& text) {
  const std::string entry = OneLine(text);
  // all_of is true for an empty text, so that is ignored as well.
  if (IsBlank(entry)) return;
  std::vector<std::string> items = Items();
  // Compares the flattened text, the form in which entries are stored. The match is exact, so a
  // difference in case makes a second entry.
  std::erase(items, entry);
  items.insert(items.begin(), entry);
  if (items.size() > kMaxEntries) items.resize(kMaxEntries);
  Store(items);
}

void TAddressHistory::Clear() { Store({}); }

void TAddressHistory::Store(const std::vector<std::string>& items) {
  // Entries past the count are emptied too, so nothing cleared lingers in
  // the file.
  TIniFile::TKeyValues values;
  // With two items, Item3 to Item20 are written empty and Count is 2. Callers must pass no more
  // than kMaxEntries, or Count would exceed the keys written.
  for (std::size_t i = 0; i < kMaxEntries; ++i) values.emplace_back(ItemKey(i), i < items.size() ? items[i] : "");
  values.emplace_back(kCountKey, std::to_string(items.size()));
  TIniFile(FFileName).WriteStrings(FSection, values);
}

}  // namespace belvane

#include "app/widgets/GridColumns.h"

#include <algorithm>
#include <stdexcept>

namespace belvane {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::size_t TGridColumns::Add(const std::string& fieldName, const QString& title, int width) {
  TGridColumn column;
  column.FieldName = fieldName;
  column.Title = title;
  column.Width = std::max(0, width);
  FColumns.push_back(std::move(column));
  Changed();
  return FColumns.size() - 1;
}

void TGridColumns::Clear() {
  FColumns.clear();
  Changed();
}

int TGridColumns::IndexOf(const std::string& fieldName) const {
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    if (SameName(FColumns[i].FieldName, fieldName)) return static_cast<int>(i);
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
  if (from >= FColumns.size() || to >= FColumns.size()) throw std::out_of_range("grid column index");
  if (from == to) return;
  TGridColumn column = std::move(FColumns[from]);
  FColumns.erase(FColumns.begin() + static_cast<std::ptrdiff_t>(from));
  FColumns.insert(FColumns.begin() + static_cast<std::ptrdiff_t>(to), std::move(column));
  Changed();
}

void TGridColumns::SaveLayout(const std::string& fileName, const std::string& section) const {}

void TGridColumns::LoadLayout(const std::string& fileName, const std::string& section) {}

}  // namespace belvane

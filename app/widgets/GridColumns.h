// The data grid's columns: which fields it shows, in what order, how wide,
// whether visible, with the title and the footer text of each. The list is
// the one truth about the layout: the header follows it, and a user's drag
// or resize in the header is written back here.
//
// A layout is kept in an INI file, one key per column in the order shown:
//   [gridProduct]
//   Column1=ProductNo,80,1
//   Column2=Product,200,1
// (field name, width in pixels, 1 visible or 0 hidden). Loading applies a
// stored layout to the columns the program defines: a stored field the
// program no longer has is skipped, a defined column the file does not name
// keeps its place after the stored ones, so a changed program never loses a
// column to an old file.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace belvane {

struct TGridColumn {
  std::string FieldName;
  QString Title;
  int Width = 64;  // pixels
  bool Visible = true;
  // Shown in the footer row under this column.
  QString FooterValue;
};

// What a change touched: the footer texts alone need only the footer row
// painted again.
enum class TColumnsChange { Layout, Footer };

class TGridColumns {
 public:
  // Appends a column; answers its index.
  std::size_t Add(const std::string& fieldName, const QString& title, int width = 64);
  // Appends the columns in their order, telling of them once: a grid told
  // of each lays out its header again for every column added so far.
  void AddAll(std::vector<TGridColumn> columns);
  void Clear();
  std::size_t Count() const { return FColumns.size(); }
  const TGridColumn& At(std::size_t index) const { return FColumns.at(index); }
  // The index of the column showing FieldName (names compare without case),
  // or -1.
  int IndexOf(const std::string& fieldName) const;

  void SetWidth(std::size_t index, int width);
  void SetVisible(std::size_t index, bool visible);
  void SetTitle(std::size_t index, const QString& title);
  void SetFooterValue(std::size_t index, const QString& text);
  // Moves the column at From to the place To, the others closing up.
  void Move(std::size_t from, std::size_t to);

  // Writes the whole layout to Section of FileName (the file is created
  // when missing). Raises what the INI file raises, with the file's name.
  void SaveLayout(const std::string& fileName, const std::string& section) const;
  // Applies the stored layout; a missing file or section changes nothing.
  void LoadLayout(const std::string& fileName, const std::string& section);

  // Called after any change, so the grid can show it.
  void SetOnChange(std::function<void(TColumnsChange)> handler) { FOnChange = std::move(handler); }

 private:
  void Append(TGridColumn column);
  void Changed(TColumnsChange change = TColumnsChange::Layout) const {
    if (FOnChange) FOnChange(change);
  }

  std::vector<TGridColumn> FColumns;
  std::function<void(TColumnsChange)> FOnChange;
};

}  // namespace belvane

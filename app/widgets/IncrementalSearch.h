// The search box over a list: as the user types, the list's dataset moves to
// the first row whose search field starts with the text, ignoring case, and
// the box completes the text with the rest of that row's value (selected,
// so the next key types over it). Deleting never completes, and a text no
// row starts with leaves the dataset where it is. The search field can be
// switched (the list sorted on another column).
#pragma once

#include <QLineEdit>
#include <string>

namespace dataset {
class TDataSource;
}

namespace belvane {

class TIncrementalSearch : public QLineEdit {
  Q_OBJECT

 public:
  explicit TIncrementalSearch(QWidget* parent = nullptr);

  dataset::TDataSource* GetDataSource() const { return FDataSource; }
  void SetDataSource(dataset::TDataSource* source) { FDataSource = source; }
  const std::string& GetSearchField() const { return FSearchField; }
  void SetSearchField(const std::string& name) { FSearchField = name; }

  // Moves to the first row starting with Text; false when none does (or
  // the list is closed, or Text holds a character no row can hold).
  bool Search(const QString& text);

 private:
  void UserEdited(const QString& text);

  dataset::TDataSource* FDataSource = nullptr;
  std::string FSearchField;
  int FLastLength = 0;
};

}  // namespace belvane

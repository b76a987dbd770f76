// A combo box that writes a key into its field while it shows and lists
// fields of another dataset (the lookup dataset): the category of a product
// is chosen by name and stored as its CategoryID. The edit shows the first
// display field of the row whose lookup key equals the field's value
// (nothing for null or a key the list lacks).
//
// Typing finds the first row whose first column starts with the text
// (dropping the list down while typing when asked); Enter or Tab takes the
// row that matches the whole text, ignoring case, else the first that starts
// with it; leaving the box otherwise takes only a row matching the whole
// text (when it takes anything: see EntryExit.h), and so does a post while a
// text typed is not yet taken. A text the list lacks raises notInList with
// the text: its handler may add the row and set the key; the box then reads
// its list again and shows the field, so a text the handler did not accept
// is refused. Without a handler the box says so itself ("'Shelbyvile' is not
// on the City list", named after the label whose buddy it is) and keeps the
// text for correction: the field keeps its value, and a post fails, saying
// the same, until the text names an entry (leaving the box for a button
// leaves the word to the post the button makes). Return reaches the dialog's
// default button only when the text was taken. The clear key, when set,
// empties the field. Choosing a row also moves the lookup dataset to it;
// without a data source that is all the box does.
//
// The list is read when the lookup dataset is set and on RefreshLookup,
// which also shows the field's text again (after a lookup row was renamed).
// The box is editable when made; setEditable(false) makes it a read-only
// list to choose from (set it before the other settings).
#pragma once

#include <QComboBox>
#include <QKeySequence>
#include <string>

#include "app/widgets/FieldControlLink.h"
#include "dataset/DataSource.h"
#include "dataset/Variant.h"

namespace belvane {

class TLookupListModel;
struct TLookupRow;

class TDBLookupCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit TDBLookupCombo(QWidget* parent = nullptr);
  ~TDBLookupCombo() override;

  dataset::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(dataset::TDataSource* source);
  const std::string& GetDataField() const { return FLink.GetFieldName(); }
  void SetDataField(const std::string& name);

  // The dataset listed, its key field and its display fields (';'-separated,
  // the first one shown in the edit).
  void SetLookup(dataset::TDataSet* lookupDataSet, const std::string& lookupField, const std::string& displayFields);
  // Nullptr once the lookup dataset is freed: a window may free its tables
  // before its controls.
  dataset::TDataSet* GetLookupDataSet() const { return FLookupSource.GetDataSet(); }
  // Rows the drop-down shows at once.
  void SetDropDownCount(int rows);
  int GetDropDownCount() const { return maxVisibleItems(); }
  // A list of the rows starting with the text drops down as the user types.
  void SetDropDownWhileTyping(bool value);
  // The key that empties the box and its field; none when empty.
  void SetClearKey(const QKeySequence& key) { FClearKey = key; }

  // Reads the lookup list again and shows the field's text again.
  void RefreshLookup();
  TLookupListModel& GetListModel() const { return *FModel; }
  // The list opens at least as wide as its columns, so every text in it
  // shows whole even when the box itself is narrow.
  void showPopup() override;

 signals:
  // The user's text matches no row of the list.
  void notInList(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UserEdited(const QString& text);
  void RowActivated(int row);
  // How typed text names an entry: whole (leaving the box), or as the
  // beginning of the first entry that starts with it (Return, Tab).
  enum class TTypedText { WholeEntry, StartOfEntry };
  // The row Text names, or -1.
  int RowOfText(const QString& text, TTypedText typed) const;
  // Takes the text typed; false when the list lacks it. Tell: say so
  // (when no handler of notInList does).
  bool CommitText(TTypedText typed, bool tell = true);
  void KeepRefusedText(const QString& text);
  // Raises the box's word that the list lacks Text.
  [[noreturn]] void RaiseNotInList(const QString& text) const;
  // The list's name: the text of the label that names the box ("City").
  QString ListName() const;
  void Choose(int row);
  // The lookup dataset to the list's Row.
  void MoveLookupTo(const TLookupRow& row);
  void ClearValue();
  dataset::TVariant ShownKey() const;

  TFieldControlLink FLink;
  TLookupListModel* FModel;
  // Holds the lookup dataset so that its destruction is heard.
  dataset::TDataSource FLookupSource;
  std::string FLookupField;
  std::string FDisplayFields;
  bool FDropDownWhileTyping = false;
  QKeySequence FClearKey;
  // The key the field gets when the link asks for the box's value: the
  // field's own until a row is chosen; a text typed and not yet taken is
  // looked up then (see the link's update handler).
  dataset::TVariant FPendingKey;
  bool FTyped = false;
};

}  // namespace belvane

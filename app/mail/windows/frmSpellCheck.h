// The spell-check dialog for one word not in the dictionary: the word in
// its sentence, up to ten suggestions and what to do with the word. It
// only asks; TSpellCheck acts on the answer.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;

namespace belvane {

enum class TSpellAction { Change, ChangeAll, Ignore, IgnoreAll, Add, Cancel };

class TfrmSpellCheck : public QDialog {
  Q_OBJECT

 public:
  // Sentence holds Word at WordStart. The change box starts with the
  // first suggestion, or the word itself when there is none.
  TfrmSpellCheck(const QString& word, const QString& sentence, int wordStart, const std::vector<QString>& suggestions,
                 QWidget* parent = nullptr);

  // Cancel until a button is pressed (closing the dialog is Cancel too).
  TSpellAction Action() const { return FAction; }
  QString ChangeTo() const;

  QLabel* lblWord = nullptr;
  QTextEdit* memSentence = nullptr;
  QLineEdit* edtChangeTo = nullptr;
  QListWidget* lstSuggestions = nullptr;
  QPushButton* btnChange = nullptr;
  QPushButton* btnChangeAll = nullptr;
  QPushButton* btnIgnore = nullptr;
  QPushButton* btnIgnoreAll = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  QPushButton* AddButton(const char* name, const QString& caption, TSpellAction action);
  void lstSuggestionsChange();

  TSpellAction FAction = TSpellAction::Cancel;
};

}  // namespace belvane

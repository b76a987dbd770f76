// One spell check over a message text, from its start: every word the
// checker does not know is shown in TfrmSpellCheck (through the prompts
// seam) unless the user already chose Ignore All or Change All for it.
#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <utility>

namespace belvane {

class TSpellChecker;
class TUserPrompts;

class TSpellCheck {
 public:
  TSpellCheck(TSpellChecker& checker, TUserPrompts& prompts);

  // The text with the changes made. Ends with the message "The spelling
  // check is complete."; Cancel stops at once, keeping the changes made so
  // far, without it. Add asks before the word goes into the user's list.
  QString Run(QString text);

  // Called with the whole text after each change, as it is made, so the
  // message shows every correction before the check goes on.
  void SetOnChange(std::function<void(const QString&)> onChange) { FOnChange = std::move(onChange); }

 private:
  // Handles the unknown word at Start of Text; false when cancelled.
  bool AskAbout(QString& text, int start, int& length);

  TSpellChecker& FChecker;
  TUserPrompts& FPrompts;
  QSet<QString> FIgnored;
  std::map<QString, QString> FChangeAll;
  std::function<void(const QString&)> FOnChange;
};

}  // namespace belvane

// One spell check over a message text, from its start: every word the
// checker does not know is shown in TfrmSpellCheck (through the prompts
// seam) unless the user already chose Ignore All or Change All for it.
#pragma once

#include <QSet>
#include <QString>
#include <map>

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

 private:
  // Handles the unknown word at Start of Text; false when cancelled.
  bool AskAbout(QString& text, int start, int& length);

  TSpellChecker& FChecker;
  TUserPrompts& FPrompts;
  QSet<QString> FIgnored;
  std::map<QString, QString> FChangeAll;
};

}  // namespace belvane

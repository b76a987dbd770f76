// The prompts seam for tests: answers each prompt from a script of
// expectations, in order, and keeps every prompt seen for assertions. A
// prompt that does not match the next expectation exactly (kind, text, icon,
// buttons) fails the test and gets the safe answer (No, Cancel, nothing,
// Rejected); expectations never met fail the test when the script is
// checked or destroyed.
#pragma once

#include <QDialog>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/UserPrompts.h"

namespace belvane::testing {

enum class TPromptKind { Box, Input, OpenFile, SaveFile, Print, Modal };

// One prompt as the program asked it.
struct TSeenPrompt {
  TPromptKind Kind = TPromptKind::Box;
  QString Text;     // the box's text or the input box's prompt
  QString Caption;  // the input box's caption
  TBoxIcon Icon = TBoxIcon::None;
  TBoxButtons Buttons = TBoxButtons::Ok;
  TFileDialogOptions FileOptions;
  QString DialogClass;  // the modal window's class name
};

class TScriptedPrompts : public TUserPrompts {
 public:
  TScriptedPrompts() = default;
  ~TScriptedPrompts() override;
  TScriptedPrompts(const TScriptedPrompts&) = delete;
  TScriptedPrompts& operator=(const TScriptedPrompts&) = delete;

  void ExpectBox(const QString& text, TBoxIcon icon, TBoxButtons buttons, TBoxAnswer answer);
  void ExpectInput(const QString& caption, const QString& prompt, std::optional<QString> answer);
  void ExpectOpenFile(std::optional<QString> answer);
  void ExpectSaveFile(std::optional<QString> answer);
  // A save dialog with several filters, answered with a file and the filter
  // at FilterIndex (from 0).
  void ExpectSaveFile(std::optional<QString> answer, int filterIndex);
  void ExpectPrint(bool answer);
  // The next prompt is the print dialog; Action plays the user in it (sets
  // the range, the copies) and returns whether to print.
  void ExpectPrint(std::function<bool(QPrinter&)> action);
  // The next prompt is a modal TDialog; Action drives it and returns its
  // result.
  template <class TDialog>
  void ExpectModal(std::function<int(TDialog&)> action) {
    AddModal(TDialog::staticMetaObject.className(), [action](QDialog& dialog) {
      return action(static_cast<TDialog&>(dialog));
    });
  }
  // Called on every ProcessEvents, after the pending events are handled, so a
  // test can act in the middle of a command.
  void OnProcessEvents(std::function<void()> callback);

  // Every prompt seen so far, in order.
  const std::vector<TSeenPrompt>& Seen() const { return FSeen; }
  // Fails the test for each expectation not yet met and forgets them.
  void VerifyDone();

  TBoxAnswer Box(const QString& text, TBoxIcon icon, TBoxButtons buttons) override;
  std::optional<QString> Input(const QString& caption, const QString& prompt,
                               const QString& initial) override;
  std::optional<QString> OpenFile(const TFileDialogOptions& options) override;
  std::optional<QString> SaveFile(const TFileDialogOptions& options) override;
  std::optional<TSaveFileChoice> SaveFileWithFilter(const TFileDialogOptions& options) override;
  bool Print(QPrinter& printer) override;
  int ShowModal(QDialog& dialog) override;
  void ProcessEvents() override;

 private:
  struct TExpectation {
    TSeenPrompt Prompt;
    TBoxAnswer BoxAnswer = TBoxAnswer::Ok;
    std::optional<QString> TextAnswer;
    int FilterAnswer = 0;
    bool PrintAnswer = false;
    std::function<bool(QPrinter&)> PrintAction;
    std::function<int(QDialog&)> ModalAction;
  };

  void AddModal(const QString& dialogClass, std::function<int(QDialog&)> action);
  // The open and save dialogs are scripted and answered alike; only their
  // kind tells them apart.
  void ExpectFile(TPromptKind kind, std::optional<QString> answer);
  std::optional<QString> AnswerFile(TPromptKind kind, const TFileDialogOptions& options);
  // Records Seen and takes the next expectation when it matches Seen;
  // otherwise fails the test and gives nothing.
  std::optional<TExpectation> Take(const TSeenPrompt& seen);

  std::deque<TExpectation> FExpected;
  std::vector<TSeenPrompt> FSeen;
  std::function<void()> FOnProcessEvents;
};

std::string Describe(const TSeenPrompt& prompt);

}  // namespace belvane::testing

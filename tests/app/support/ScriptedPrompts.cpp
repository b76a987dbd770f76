/*
 * Plays the user in tests: the Expect methods and AddModal append entries to the queue FExpected,
 * and the overridden prompt methods answer from its front. Each of those overrides describes the
 * call as a TSeenPrompt and hands it to Take, which logs it, compares it and pops the entry on a
 * match; the override then returns the answer stored there or runs the stored action. Expectations
 * must therefore be queued before the code under test asks, in the order it will ask.
 * ProcessEvents stands outside the queue.
 */
#include "app/support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace belvane::testing {
namespace {

const char* KindName(TPromptKind kind) {
  switch (kind) {
    case TPromptKind::Box: return "box";
    case TPromptKind::Input: return "input box";
    case TPromptKind::OpenFile: return "open dialog";
    case TPromptKind::SaveFile: return "save dialog";
    case TPromptKind::Print: return "print dialog";
    case TPromptKind::Modal: return "modal window";
  }
  return "prompt";
}

// Compares just the fields that mean something for the kind. The file dialogs' options are left
// out, so a test that cares about them reads them from Seen().
bool Matches(const TSeenPrompt& expected, const TSeenPrompt& seen) {
  if (expected.Kind != seen.Kind) return false;
  switch (seen.Kind) {
    case TPromptKind::Box:
      return expected.Text == seen.Text && expected.Icon == seen.Icon && expected.Buttons == seen.Buttons;
    case TPromptKind::Input:
      return expected.Text == seen.Text && expected.Caption == seen.Caption;
    case TPromptKind::Modal:
      return expected.DialogClass == seen.DialogClass;
    case TPromptKind::OpenFile:
    case TPromptKind::SaveFile:
    case TPromptKind::Print:
      return true;
  }
  return false;
}

}  // namespace

std::string Describe(const TSeenPrompt& prompt) {
  std::string text = KindName(prompt.Kind);
  switch (prompt.Kind) {
    case TPromptKind::Box:
      // Icon and buttons print as the enumerators' numbers, to be looked up in TBoxIcon and
      // TBoxButtons when a failure is read.
      text += " \"" + prompt.Text.toStdString() + "\" icon " + std::to_string(static_cast<int>(prompt.Icon)) +
              " buttons " + std::to_string(static_cast<int>(prompt.Buttons));
      break;
    case TPromptKind::Input:
      text += " \"" + prompt.Caption.toStdString() + "\" / \"" + prompt.Text.toStdString() + "\"";
      break;
    case TPromptKind::Modal:
      text += " " + prompt.DialogClass.toStdString();
      break;
    default:
      break;
  }
  return text;
}

// After an explicit VerifyDone the queue is empty, so nothing is reported twice.
TScriptedPrompts::~TScriptedPrompts() { VerifyDone(); }

void TScriptedPrompts::ExpectBox(const QString& text, TBoxIcon icon, TBoxButtons buttons, TBoxAnswer answer) {
  TExpectation expectation;
  expectation.Prompt.Kind = TPromptKind::Box;
  expectation.Prompt.Text = text;
  expectation.Prompt.Icon = icon;
  expectation.Prompt.Buttons = buttons;
  expectation.BoxAnswer = answer;
  FExpected.push_back(std::move(expectation));
}

void TScriptedPrompts::ExpectInput(const QString& caption, const QString& prompt, std::optional<QString> answer) {
  TExpectation expectation;
  expectation.Prompt.Kind = TPromptKind::Input;
  expectation.Prompt.Caption = caption;
  expectation.Prompt.Text = prompt;
  expectation.TextAnswer = std::move(answer);
  FExpected.push_back(std::move(expectation));
}

void TScriptedPrompts::ExpectOpenFile(std::optional<QString> answer) {
  ExpectFile(TPromptKind::OpenFile, std::move(answer));
}

void TScriptedPrompts::ExpectSaveFile(std::optional<QString> answer) {
  ExpectFile(TPromptKind::SaveFile, std::move(answer));
}

void TScriptedPrompts::ExpectSaveFile(std::optional<QString> answer, int filterIndex) {
  ExpectFile(TPromptKind::SaveFile, std::move(answer));
  // ExpectFile has just appended the entry, so back() is this one. SaveFileWithFilter returns the
  // index; SaveFile ignores it.
  FExpected.back().FilterAnswer = filterIndex;
}

void TScriptedPrompts::ExpectFile(TPromptKind kind, std::optional<QString> answer) {
  TExpectation expectation;
  expectation.Prompt.Kind = kind;
  expectation.TextAnswer = std::move(answer);
  FExpected.push_back(std::move(expectation));
}

void TScriptedPrompts::ExpectPrint(bool answer) {
  TExpectation expectation;
  expectation.Prompt.Kind = TPromptKind::Print;
  expectation.PrintAnswer = answer;
  FExpected.push_back(std::move(expectation));
}

void TScriptedPrompts::ExpectPrint(std::function<bool(QPrinter&)> action) {
  // The false answer would count only if the action were empty, since Print prefers a callable
  // action.
  ExpectPrint(false);
  FExpected.back().PrintAction = std::move(action);
}

void TScriptedPrompts::AddModal(const QString& dialogClass, std::function<int(QDialog&)> action) {
  TExpectation expectation;
  expectation.Prompt.Kind = TPromptKind::Modal;
  expectation.Prompt.DialogClass = dialogClass;
  expectation.ModalAction = std::move(action);
  FExpected.push_back(std::move(expectation));
}

// A later call replaces the callback; an empty function turns it off.
void TScriptedPrompts::OnProcessEvents(std::function<void()> callback) { FOnProcessEvents = std::move(callback); }

void TScriptedPrompts::VerifyDone() {
  for (const TExpectation& expectation : FExpected)
    ADD_FAILURE() << "Expected " << Describe(expectation.Prompt) << " never came";
  FExpected.clear();
}

std::optional<TScriptedPrompts::TExpectation> TScriptedPrompts::Take(const TSeenPrompt& seen) {
  // Logged before any check, so Seen() also holds prompts that fail.
  FSeen.push_back(seen);
  if (FExpected.empty()) {
    ADD_FAILURE() << "Unexpected " << Describe(seen);
    return std::nullopt;
  }
  // A mismatch leaves the entry at the front. With boxes A and B scripted and only B asked, this
  // reports A expected and B got, and VerifyDone later reports both A and B.
  if (!Matches(FExpected.front().Prompt, seen)) {
    ADD_FAILURE() << "Expected " << Describe(FExpected.front().Prompt) << ", got " << Describe(seen);
    return std::nullopt;
  }
  // Popped before the caller runs the entry's action, so a prompt raised inside that action meets
  // the next entry, and the action can queue more.
  TExpectation expectation = std::move(FExpected.front());
  FExpected.pop_front();
  return expectation;
}

TBoxAnswer TScriptedPrompts::Box(const QString& text, TBoxIcon icon, TBoxButtons buttons) {
  TSeenPrompt seen;
  seen.Kind = TPromptKind::Box;
  seen.Text = text;
  seen.Icon = icon;
  seen.Buttons = buttons;
  if (auto expectation = Take(seen)) return expectation->BoxAnswer;
  // Reached after a failed match: the answer has to be one the buttons offer, so a lone OK box
  // gets Ok and the others get their refusing button.
  switch (buttons) {
    case TBoxButtons::Ok: return TBoxAnswer::Ok;
    case TBoxButtons::OkCancel: return TBoxAnswer::Cancel;
    case TBoxButtons::YesNo: return TBoxAnswer::No;
    case TBoxButtons::YesNoCancel: return TBoxAnswer::Cancel;
  }
  return TBoxAnswer::Cancel;
}

// The initial text is neither compared nor recorded.
std::optional<QString> TScriptedPrompts::Input(const QString& caption, const QString& prompt, const QString&) {
  TSeenPrompt seen;
  seen.Kind = TPromptKind::Input;
  seen.Caption = caption;
  seen.Text = prompt;
  if (auto expectation = Take(seen)) return expectation->TextAnswer;
  return std::nullopt;
}

std::optional<QString> TScriptedPrompts::OpenFile(const TFileDialogOptions& options) {
  return AnswerFile(TPromptKind::OpenFile, options);
}

std::optional<QString> TScriptedPrompts::SaveFile(const TFileDialogOptions& options) {
  return AnswerFile(TPromptKind::SaveFile, options);
}

// Shares the SaveFile kind with SaveFile, so an entry from either ExpectSaveFile overload
// satisfies either call; without an index the filter is 0.
std::optional<TSaveFileChoice> TScriptedPrompts::SaveFileWithFilter(const TFileDialogOptions& options) {
  TSeenPrompt seen;
  seen.Kind = TPromptKind::SaveFile;
  seen.FileOptions = options;
  auto expectation = Take(seen);
  if (!expectation || !expectation->TextAnswer) return std::nullopt;
  return TSaveFileChoice{*expectation->TextAnswer, expectation->FilterAnswer};
}

std::optional<QString> TScriptedPrompts::AnswerFile(TPromptKind kind, const TFileDialogOptions& options) {
  TSeenPrompt seen;
  seen.Kind = kind;
  seen.FileOptions = options;
  if (auto expectation = Take(seen)) return expectation->TextAnswer;
  return std::nullopt;
}

bool TScriptedPrompts::Print(QPrinter& printer) {
  TSeenPrompt seen;
  seen.Kind = TPromptKind::Print;
  if (auto expectation = Take(seen))
    return expectation->PrintAction ? expectation->PrintAction(printer) : expectation->PrintAnswer;
  return false;
}

int TScriptedPrompts::ShowModal(QDialog& dialog) {
  TSeenPrompt seen;
  seen.Kind = TPromptKind::Modal;
  // The run-time class's name, which must equal the scripted one exactly: a subclass with its own
  // Q_OBJECT does not match its base.
  seen.DialogClass = dialog.metaObject()->className();
  if (auto expectation = Take(seen)) return expectation->ModalAction(dialog);
  return QDialog::Rejected;
}

void TScriptedPrompts::ProcessEvents() {
  QCoreApplication::processEvents();
  if (FOnProcessEvents) FOnProcessEvents();
}

}  // namespace belvane::testing

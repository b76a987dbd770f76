/*
 * Walks a text word by word and settles each unknown word with the user. Run finds the words and
 * asks the checker, then applies a remembered Change All or calls AskAbout, which shows the
 * dialog. Both edit the text in place and hand back the new word length, so that Run goes on
 * behind the replacement. The Ignore All and Change All choices live in the TSpellCheck object and
 * last as long as it does.
 */
#include "app/mail/windows/SpellCheck.h"

#include "app/mail/windows/SpellChecker.h"
#include "app/mail/windows/frmSpellCheck.h"
#include "app/shell/UserPrompts.h"

namespace belvane {
namespace {

bool IsApostrophe(QChar c) { return c == u'\'' || c == u'\u2019'; }

// A word is a run of letters, with apostrophes inside it ("don't").
int WordLength(const QString& text, int start) {
  // Run calls this at a letter, so the length is at least 1 and the walk moves on. "don't" gives
  // 5; "dogs'" gives 4, as no letter follows the apostrophe.
  int end = start;
  while (end < text.size()) {
    if (text[end].isLetter()) {
      ++end;
    } else if (IsApostrophe(text[end]) && end + 1 < text.size() && text[end + 1].isLetter()) {
      end += 2;
    } else {
      break;
    }
  }
  return end - start;
}

bool EndsSentence(QChar c) { return c == u'.' || c == u'!' || c == u'?' || c == u'\n'; }

struct TSentence {
  QString Text;
  int WordStart = 0;
};

// Cuts out the sentence to show around a word. In "Hi. Teh cat sat." the word at 4 gives "Teh cat
// sat." with WordStart 0.
TSentence SentenceAround(const QString& text, int start, int length) {
  int from = start;
  while (from > 0 && !EndsSentence(text[from - 1])) --from;
  while (from < start && text[from].isSpace()) ++from;
  int to = start + length;
  while (to < text.size() && !EndsSentence(text[to])) ++to;
  // The closing mark belongs to the sentence shown, a line break does not.
  if (to < text.size() && text[to] != u'\n') ++to;
  return {text.mid(from, to - from), start - from};
}

}  // namespace

TSpellCheck::TSpellCheck(TSpellChecker& checker, TUserPrompts& prompts) : FChecker(checker), FPrompts(prompts) {}

QString TSpellCheck::Run(QString text) {
  int position = 0;
  while (position < text.size()) {
    if (!text[position].isLetter()) {
      ++position;
      continue;
    }
    int length = WordLength(text, position);
    const QString word = text.mid(position, length);
    // Words are matched exactly, case included: Ignore All for "teh" still asks about "Teh".
    if (!FIgnored.contains(word) && !FChecker.Check(word)) {
      if (const auto change = FChangeAll.find(word); change != FChangeAll.end()) {
        text.replace(position, length, change->second);
        length = static_cast<int>(change->second.size());
        if (FOnChange) FOnChange(text);
      } else if (!AskAbout(text, position, length)) {
        return text;
      }
    }
    // After a change this is the length of the new text, which is not checked itself. "alot"
    // changed to "a lot" moves on by 5, not 4.
    position += length;
  }
  FPrompts.Box("The spelling check is complete.", TBoxIcon::Information, TBoxButtons::Ok);
  return text;
}

bool TSpellCheck::AskAbout(QString& text, int start, int& length) {
  const QString word = text.mid(start, length);
  // Sentence and suggestions are worked out once, as the text stays the same while the dialog is
  // shown again.
  const TSentence sentence = SentenceAround(text, start, length);
  const std::vector<QString> suggestions = FChecker.Suggest(word);
  for (;;) {
    TfrmSpellCheck dialog(word, sentence.Text, sentence.WordStart, suggestions);
    FPrompts.ShowModal(dialog);
    switch (dialog.Action()) {
      case TSpellAction::Cancel: return false;
      case TSpellAction::Ignore: return true;
      case TSpellAction::IgnoreAll: FIgnored.insert(word); return true;
      // Stored for later occurrences, then falls through so that this one is changed too.
      case TSpellAction::ChangeAll: FChangeAll[word] = dialog.ChangeTo(); [[fallthrough]];
      case TSpellAction::Change:
        text.replace(start, length, dialog.ChangeTo());
        length = static_cast<int>(dialog.ChangeTo().size());
        if (FOnChange) FOnChange(text);
        return true;
      case TSpellAction::Add:
        if (FPrompts.Box("Add \"" + word + "\" to the user dictionary?", TBoxIcon::Question, TBoxButtons::YesNo) ==
            TBoxAnswer::Yes) {
          FChecker.AddWord(word);
          return true;
        }
        break;  // asked again about the same word
    }
  }
}

}  // namespace belvane

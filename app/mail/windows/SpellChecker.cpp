#include "app/mail/windows/SpellChecker.h"

#include <hunspell.hxx>

#include <QFile>
#include <algorithm>
#include <QFileInfo>
#include <sstream>

#include "app/mail/MailError.h"
#include "app/mail/windows/FileReplace.h"

namespace belvane {
namespace {

constexpr char kDictionaryFolder[] = "/usr/share/hunspell/";
constexpr char kDictionaryName[] = "en_US";
constexpr char kUserWordsName[] = "userdct.txt";

// Hunspell reads its files itself and says nothing when it cannot; a
// missing dictionary would otherwise call every word misspelt.
void RequireReadable(const std::string& fileName) {
  if (!QFileInfo(QString::fromStdString(fileName)).isReadable())
    throw EMailError("The spelling dictionary \"" + fileName + "\" cannot be read. Install hunspell-en-us.");
}

}  // namespace

std::unique_ptr<TSpellChecker> TSpellChecker::ForHome(const std::string& appDir) {
  const std::string base = std::string(kDictionaryFolder) + kDictionaryName;
  return std::make_unique<TSpellChecker>(base + ".aff", base + ".dic", appDir + kUserWordsName);
}

TSpellChecker::TSpellChecker(const std::string& affixFile, const std::string& dictionaryFile,
                             std::string userWordsFile)
    : FUserWordsFile(std::move(userWordsFile)) {
  RequireReadable(affixFile);
  RequireReadable(dictionaryFile);
  FHunspell = std::make_unique<Hunspell>(affixFile.c_str(), dictionaryFile.c_str());
  if (const auto words = ReadWholeFile(FUserWordsFile)) {
    std::istringstream lines(*words);
    for (std::string word; std::getline(lines, word);) {
      if (!word.empty() && word.back() == '\r') word.pop_back();
      if (!word.empty()) FHunspell->add(word);
    }
  }
}

TSpellChecker::~TSpellChecker() = default;

bool TSpellChecker::Check(const QString& word) const { return FHunspell->spell(word.toStdString()); }

std::vector<QString> TSpellChecker::Suggest(const QString& word) const {
  std::vector<QString> suggestions;
  const auto add = [&](const QString& suggestion) {
    if (suggestions.size() < kMaxSuggestions &&
        std::find(suggestions.begin(), suggestions.end(), suggestion) == suggestions.end())
      suggestions.push_back(suggestion);
  };
  // A capital that only starts a sentence is no part of the misspelling:
  // hunspell ranks "Te" and "Th" above "The" for "Teh", but "the" first for
  // "teh". The lower-case word's suggestions come first, capitalised.
  const QString lower = word.toLower();
  if (word.size() > 1 && word[0].isUpper() && word.mid(1) == lower.mid(1)) {
    for (const std::string& suggestion : FHunspell->suggest(lower.toStdString())) {
      QString capitalised = QString::fromStdString(suggestion);
      if (!capitalised.isEmpty()) capitalised[0] = capitalised[0].toUpper();
      add(capitalised);
    }
  }
  for (const std::string& suggestion : FHunspell->suggest(word.toStdString())) add(QString::fromStdString(suggestion));
  return suggestions;
}

void TSpellChecker::AddWord(const QString& word) {
  // Appended, not rewritten: the list is the user's own file and may be
  // edited by hand meanwhile.
  QFile file(QString::fromStdString(FUserWordsFile));
  const QByteArray line = word.toUtf8() + "\n";
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size() || !file.flush())
    throw EMailError("Cannot add the word to \"" + FUserWordsFile + "\": " + file.errorString().toStdString());
  FHunspell->add(word.toStdString());
}

}  // namespace belvane

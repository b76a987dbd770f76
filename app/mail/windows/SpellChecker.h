// Spelling over hunspell's English dictionary and the user's own word list
// (userdct.txt in the home folder, one word a line, UTF-8), which Add
// extends.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

class Hunspell;

namespace belvane {

class TSpellChecker {
 public:
  static constexpr std::size_t kMaxSuggestions = 10;

  // The system's en_US dictionary and AppDir's word list.
  static std::unique_ptr<TSpellChecker> ForHome(const std::string& appDir);

  // Raises EMailError when the dictionary files cannot be read, or the
  // word list exists but cannot be.
  TSpellChecker(const std::string& affixFile, const std::string& dictionaryFile, std::string userWordsFile);
  ~TSpellChecker();
  TSpellChecker(const TSpellChecker&) = delete;
  TSpellChecker& operator=(const TSpellChecker&) = delete;

  bool Check(const QString& word) const;
  // At most kMaxSuggestions, the likeliest first.
  std::vector<QString> Suggest(const QString& word) const;
  // Appends Word to the user's list and accepts it from now on. Raises
  // EMailError when the list cannot be written.
  void AddWord(const QString& word);

 private:
  std::unique_ptr<Hunspell> FHunspell;
  std::string FUserWordsFile;
};

}  // namespace belvane

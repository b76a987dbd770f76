// Helpers over engine text: splitting, copying and searching strings, and
// the same over zero-terminated character buffers. Character positions are
// 1-based; 0 means "not found".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/LocaleText.h"

namespace tarn {

// Piece := the text before the first Separator, Text := the text after it;
// without a Separator in Text (or an empty Separator) Piece := Text and Text
// becomes empty.
void CutLeadingPiece(std::string& text, const std::string& separator, std::string& piece);
// Clears List and adds the pieces of Text: "a;;b;" gives "a", "", "b".
void SplitTextIntoList(std::string text, const std::string& separator, std::vector<std::string>& list);

// True when both lists have the same count and items equal under Locale,
// ignoring case, in the same order; exactly one list absent gives false.
bool SameStringLists(TLocaleId locale, const std::vector<std::string>* a, const std::vector<std::string>* b);

std::string PadLeftWithChar(const std::string& text, std::size_t minLength, char ch);
std::string RepeatText(const std::string& text, int count);
// Copies clamped to the text: no character outside it is ever read.
std::string CopyLeftChars(const std::string& text, int count);
std::string CopyTrailingChars(const std::string& text, int count);
std::string CopyMidChars(const std::string& text, int start, int count);
// 0 when absent or when Sub is empty.
std::size_t PosOfText(const std::string& sub, const std::string& text);
std::size_t LastPosOf(const std::string& sub, const std::string& text);
// Deletes every carriage return and line feed.
std::string StripLineBreaks(const std::string& text);
// Scanning from the end, every pair of adjacent equal quote characters
// becomes one. A double quote or apostrophe as Quote undoubles only itself;
// any other Quote undoubles both.
std::string UndoubleQuotes(char quote, const std::string& text);

// Zero-terminated buffers. The caller provides room for every result; a
// null source counts as empty.
void StrTrimChar(char* s, char ch);
void StrTrimCharLeft(char* s, char ch);
void StrTrimCharRight(char* s, char ch);
char* StrCopyLeft(const char* s, std::size_t maxLen, char* dest);
// The last MaxLen characters (all of S when it is shorter).
char* StrCopyTrailing(const char* s, std::size_t maxLen, char* dest);
// S once, then Count - 1 more times (at least one copy).
char* StrRepeat(const char* s, int count, char* dest);
// 0 when absent, or when S or Sub is empty.
std::size_t StrFindPos(const char* sub, const char* s);
// Non-overlapping occurrences; an empty Sub gives 0.
std::size_t StrCountOccurrences(const char* sub, const char* s);
// Length of S once every occurrence of Search is replaced.
std::size_t StrReplacedLength(const char* search, const char* replacement, const char* s);
// Copies S with every non-overlapping occurrence of Search replaced; Dest
// needs StrReplacedLength + 1 bytes.
char* StrReplaceAll(const char* search, const char* replacement, const char* s, char* dest);

}  // namespace tarn

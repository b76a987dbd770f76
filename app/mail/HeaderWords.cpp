/*
 * Writes UTF-8 as encoded words and reads header values that mix encoded words with plain text.
 * Decoding goes through the raw value once, collecting either plain text or the bytes of adjacent
 * words, and converts a run to UTF-8 when it ends. Encoding writes base64 only, while decoding
 * takes both the B and the Q form.
 */
#include "app/mail/HeaderWords.h"

#include <algorithm>
#include <cctype>

#include "app/mail/Charsets.h"
#include "app/mail/TransferEncodings.h"

namespace belvane {
namespace {

// 45 bytes make 60 base64 characters: a word of 72 with "=?UTF-8?B?" and "?=".
constexpr std::size_t kWordBytes = 45;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

struct TEncodedWord {
  std::string Charset;
  std::string Bytes;
  std::size_t End = 0;  // one past the closing "?="
};

// Underscores are replaced before decoding, so that a real underscore, written =5F, stays one.
std::string DecodeQWord(std::string_view text) {
  std::string underscoresAsBlanks(text);
  std::replace(underscoresAsBlanks.begin(), underscoresAsBlanks.end(), '_', ' ');
  return DecodeQuotedPrintable(underscoresAsBlanks);
}

// The encoded word starting at Start, if one does.
bool ReadEncodedWord(std::string_view raw, std::size_t start, TEncodedWord& word) {
  // Each check that fails returns before word is touched, and the caller then takes the "=" as
  // plain text.
  if (raw.compare(start, 2, "=?") != 0) return false;
  const auto charsetEnd = raw.find('?', start + 2);
  if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= raw.size() || raw[charsetEnd + 2] != '?') return false;
  const char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(raw[charsetEnd + 1])));
  if (encoding != 'B' && encoding != 'Q') return false;
  const auto textStart = charsetEnd + 3;
  const auto textEnd = raw.find("?=", textStart);
  if (textEnd == std::string_view::npos) return false;
  const std::string_view text = raw.substr(textStart, textEnd - textStart);
  // An encoded word holds no blanks, so text with one inside is not a word.
  if (text.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  std::string charset(raw.substr(start + 2, charsetEnd - start - 2));
  // RFC 2231 lets a language follow the charset: "utf-8*en".
  charset = charset.substr(0, charset.find('*'));
  word.Charset = charset;
  word.Bytes = encoding == 'B' ? DecodeBase64(text) : DecodeQWord(text);
  word.End = textEnd + 2;
  return true;
}

}  // namespace

std::string EncodeHeaderWords(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    // A cut before a continuation byte moves back to the character's start: after 44 ASCII
    // letters, a two-byte "é" goes whole into the next word. The limit of i + 1 keeps the loop
    // advancing on bytes that are not valid UTF-8.
    std::size_t end = std::min(utf8.size(), i + kWordBytes);
    while (end < utf8.size() && end > i + 1 && IsContinuationByte(utf8[end])) --end;
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + EncodeBase64(utf8.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string DecodeHeaderText(std::string_view raw) {
  std::string out;
  std::string plain;            // raw text waiting to be converted
  std::string pendingBytes;     // bytes of adjacent encoded words of one charset
  std::string pendingCharset;
  std::string blanksAfterWord;  // dropped when another encoded word follows
  // The bytes of adjacent words are converted together, since some writers cut a character between
  // two words and neither half converts alone.
  auto flushWords = [&] {
    if (!pendingBytes.empty() || !pendingCharset.empty()) out += CharsetToUtf8(pendingBytes, pendingCharset);
    pendingBytes.clear();
    pendingCharset.clear();
  };
  auto flushPlain = [&] {
    out += CharsetToUtf8(plain, "");
    plain.clear();
  };
  // While this is true, plain is empty and blanks wait in blanksAfterWord; this keeps the output
  // in the order of the input.
  bool afterWord = false;
  std::size_t i = 0;
  while (i < raw.size()) {
    TEncodedWord word;
    if (ReadEncodedWord(raw, i, word)) {
      flushPlain();
      // The charset names are compared as written; a different one ends the run, as its bytes need
      // another conversion.
      if (!afterWord || word.Charset != pendingCharset) flushWords();
      blanksAfterWord.clear();
      pendingCharset = word.Charset;
      pendingBytes += word.Bytes;
      afterWord = true;
      i = word.End;
      continue;
    }
    const char c = raw[i];
    if (afterWord && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      blanksAfterWord += c;
      ++i;
      continue;
    }
    // Plain text follows the word after all, so the blanks held back were real and go in front of
    // it.
    if (afterWord) {
      flushWords();
      plain += blanksAfterWord;
      blanksAfterWord.clear();
      afterWord = false;
    }
    plain += c;
    ++i;
  }
  // Blanks after a last word are kept, and the words must go out before them.
  flushWords();
  plain += blanksAfterWord;
  flushPlain();
  return out;
}

}  // namespace belvane

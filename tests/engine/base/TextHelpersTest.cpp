/*
 * Covers splitting, character sets, copying, searching, quote handling and replacing, for
 * std::string and for zero-terminated buffers. Positions are 1-based, and 0 means not found. The
 * zero-terminated trims work in place, while the copies write to a caller's buffer and return text
 * that can be compared directly. Much of it pins edge cases such as empty search text, counts
 * beyond the length and null input.
 */
#include "engine/base/TextHelpers.h"

#include <cstring>

#include <gtest/gtest.h>

#include "engine/base/CharSet.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(TextHelpers, CutAndSplit) {
  std::string text = "a;b;c";
  std::string piece;
  CutLeadingPiece(text, ";", piece);
  EXPECT_EQ(piece, "a");
  EXPECT_EQ(text, "b;c");
  text = "abc";
  // Without a separator the whole text becomes the piece and the source ends up empty, so a loop
  // that cuts until nothing is left comes to an end.
  CutLeadingPiece(text, ";", piece);
  EXPECT_EQ(piece, "abc");
  EXPECT_EQ(text, "");

  std::vector<std::string> list{"old"};
  SplitTextIntoList("a;;b;", ";", list);
  // An empty piece in the middle is kept, but a trailing separator adds none. The earlier "old"
  // entry must be gone.
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
  SplitTextIntoList("", ";", list);
  EXPECT_TRUE(list.empty());
  SplitTextIntoList("x, y", ", ", list);
  EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
  // An empty separator cannot split, so the text comes back as a single piece.
  SplitTextIntoList("x;y", "", list);
  EXPECT_EQ(list, (std::vector<std::string>{"x;y"}));
}

TEST(TextHelpers, CharSets) {
  // The explicit length is needed because the text contains a zero byte. That byte becomes a
  // member of the set, yet CharSetToStr leaves it out.
  const TCharSet set = StrToCharSet(std::string("cab\0\xFF", 5));
  EXPECT_EQ(CharSetToStr(set), "abc\xFF");
  EXPECT_TRUE(set.Contains('\0'));
  EXPECT_EQ(set.Bits[0], 0x01);
  EXPECT_EQ(set.Bits['a' / 8], 0x0E);  // a, b, c are bits 1, 2, 3 of byte 12
  // Character 255 is bit 7 of byte 31, the last bit of the set.
  EXPECT_EQ(set.Bits[31], 0x80);
}

TEST(TextHelpers, StringCopiesAndSearches) {
  EXPECT_EQ(PadLeftWithChar("7", 3, '0'), "007");
  EXPECT_EQ(PadLeftWithChar("1234", 3, '0'), "1234");
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  EXPECT_EQ(RepeatText("ab", -1), "");
  EXPECT_EQ(CopyLeftChars("abcdef", 2), "ab");
  EXPECT_EQ(CopyLeftChars("ab", 10), "ab");
  EXPECT_EQ(CopyTrailingChars("abcdef", 2), "ef");
  EXPECT_EQ(CopyTrailingChars("ab", 10), "ab");
  EXPECT_EQ(CopyMidChars("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyMidChars("abcdef", 5, 10), "ef");
  EXPECT_EQ(CopyMidChars("abcdef", 9, 1), "");
  // A start of 0 is treated as 1.
  EXPECT_EQ(CopyMidChars("abcdef", 0, 2), "ab");
  EXPECT_EQ(PosOfText("cd", "abcdcd"), 3u);
  EXPECT_EQ(PosOfText("x", "abc"), 0u);
  EXPECT_EQ(PosOfText("", "abc"), 0u);
  EXPECT_EQ(LastPosOf("cd", "abcdcd"), 5u);
  EXPECT_EQ(LastPosOf("abc", "ab"), 0u);
  EXPECT_EQ(LastPosOf("a", "a"), 1u);
  EXPECT_EQ(StripLineBreaks("a\r\nb\nc\r"), "abc");
}

TEST(TextHelpers, UndoubleQuotes) {
  EXPECT_EQ(UndoubleQuotes('\'', "it''s"), "it's");
  EXPECT_EQ(UndoubleQuotes('\'', "''''"), "''");
  EXPECT_EQ(UndoubleQuotes('\'', "say \"\"hi\"\""), "say \"\"hi\"\"");
  EXPECT_EQ(UndoubleQuotes('"', "say \"\"hi\"\" it''s"), "say \"hi\" it''s");
  // A quote character that is neither ' nor " makes both kinds collapse.
  EXPECT_EQ(UndoubleQuotes('[', "\"\"a''"), "\"a'");
  // Pairs are taken from the left: the first two quotes become one and the odd third stays,
  // leaving two.
  EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");
}

TEST(TextHelpers, ZeroTerminatedTrims) {
  char s[32];
  std::strcpy(s, "xxabcxx");
  StrTrimChar(s, 'x');
  EXPECT_STREQ(s, "abc");
  std::strcpy(s, "  abc ");
  StrTrimCharLeft(s, ' ');
  EXPECT_STREQ(s, "abc ");
  StrTrimCharRight(s, ' ');
  EXPECT_STREQ(s, "abc");
  std::strcpy(s, "xxxx");
  StrTrimCharRight(s, 'x');
  EXPECT_STREQ(s, "");
  std::strcpy(s, "xxxx");
  // When every character is trimmed, the scans from both ends must stop at an empty string.
  StrTrimChar(s, 'x');
  EXPECT_STREQ(s, "");
}

TEST(TextHelpers, ZeroTerminatedCopies) {
  char dest[64];
  EXPECT_STREQ(StrCopyLeft("abcdef", 3, dest), "abc");
  EXPECT_STREQ(StrCopyLeft("ab", 5, dest), "ab");
  EXPECT_STREQ(StrCopyTrailing("abcdef", 2, dest), "ef");
  EXPECT_STREQ(StrCopyTrailing("ab", 5, dest), "ab");  // never reads before the text
  EXPECT_STREQ(StrRepeat("ab", 3, dest), "ababab");
  // A count of 0 still writes one copy, whereas RepeatText gives empty text for -1.
  EXPECT_STREQ(StrRepeat("ab", 0, dest), "ab");
  EXPECT_STREQ(StrCopyLeft(nullptr, 3, dest), "");
}

TEST(TextHelpers, ZeroTerminatedSearchAndReplace) {
  EXPECT_EQ(StrFindPos("cd", "abcd"), 3u);
  EXPECT_EQ(StrFindPos("", "abcd"), 0u);
  EXPECT_EQ(StrFindPos("a", ""), 0u);
  EXPECT_EQ(StrFindPos("x", "abcd"), 0u);
  // Matches do not overlap: the search resumes behind each hit, so five letters hold two pairs and
  // one is left over.
  EXPECT_EQ(StrCountOccurrences("aa", "aaaaa"), 2u);
  EXPECT_EQ(StrCountOccurrences("", "aaaaa"), 0u);
  EXPECT_EQ(StrReplacedLength("aa", "b", "aaaaa"), 3u);
  // Two hits each grow by 2, so 4 + 2 * 2 = 8. The terminator is not counted, so a buffer for
  // StrReplaceAll needs one byte more.
  EXPECT_EQ(StrReplacedLength("x", "yyy", "axbx"), 8u);
  EXPECT_EQ(StrReplacedLength("q", "yyy", "axbx"), 4u);
  char dest[64];
  EXPECT_STREQ(StrReplaceAll("aa", "b", "aaaaa", dest), "bba");
  EXPECT_STREQ(StrReplaceAll("x", "yyy", "axbx", dest), "ayyybyyy");
  // Empty search text matches nothing, so the source is copied unchanged.
  EXPECT_STREQ(StrReplaceAll("", "yyy", "axbx", dest), "axbx");
  EXPECT_STREQ(StrReplaceAll("x", "x", "axbx", dest), "axbx");
}

TEST(TextHelpers, SameStringLists) {
  const std::vector<std::string> a{"Name", "City"};
  const std::vector<std::string> b{"NAME", "city"};
  const std::vector<std::string> c{"City", "Name"};
  const std::vector<std::string> d{"Name"};
  // Case is ignored here, but order and length must agree. A null list equals only another null.
  EXPECT_TRUE(SameStringLists(0, &a, &b));
  EXPECT_FALSE(SameStringLists(0, &a, &c));
  EXPECT_FALSE(SameStringLists(0, &a, &d));
  EXPECT_FALSE(SameStringLists(0, &a, nullptr));
  EXPECT_FALSE(SameStringLists(0, nullptr, &a));
  EXPECT_TRUE(SameStringLists(0, nullptr, nullptr));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

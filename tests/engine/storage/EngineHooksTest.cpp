/*
 * Checks the engine's replaceable steps, first with the built-in behaviour and then with callbacks
 * installed: ciphering, compression, word splitting for text indexes, custom functions, triggers
 * and record errors. Most tests call a TEngineHooks object directly, while one goes through
 * TDataEngine to tie function loading to Start and Stop. The callbacks capture test locals by
 * reference and log what they receive, so a test can compare the order and arguments of calls
 * afterwards. A hook stays installed until it is replaced or cleared, so the order of steps inside
 * a test matters; googletest builds a new fixture object for each test, which keeps hooks from
 * leaking between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Cipher.h"
#include "engine/base/EngineError.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/EngineHooks.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// A sorted word list in plain byte order, as the splitter's callers keep one.
class TTestWordList : public TIndexWordList {
 public:
  void Clear() override { Items.clear(); }
  // Binary search, so Items must be sorted. On a miss, index is the place where the word would be
  // inserted: with {"cat", "mat"}, looking up "dog" returns false and index 1. Add depends on
  // that.
  bool Find(const std::string& word, std::size_t& index) const override {
    auto it = std::lower_bound(Items.begin(), Items.end(), word,
                               [](const auto& item, const std::string& w) { return item.first < w; });
    index = static_cast<std::size_t>(it - Items.begin());
    return it != Items.end() && it->first == word;
  }
  // A miss in Find can leave index equal to the size; at() then throws std::out_of_range instead
  // of reading past the end.
  std::uint32_t GetValue(std::size_t index) const override { return Items.at(index).second; }
  void SetValue(std::size_t index, std::uint32_t value) override { Items.at(index).second = value; }
  // A word already present keeps its old value; changing it takes SetValue. Inserting at the index
  // from Find keeps the order that the next search needs.
  void Add(const std::string& word, std::uint32_t value) override {
    std::size_t index = 0;
    if (!Find(word, index)) Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(index), {word, value});
  }

  std::vector<std::string> Words() const {
    std::vector<std::string> words;
    for (const auto& item : Items) words.push_back(item.first);
    return words;
  }
  // As a map, the result can be compared with an expected list without regard to the order in
  // which words were added.
  std::map<std::string, std::uint32_t> Values() const { return {Items.begin(), Items.end()}; }

  // Must stay sorted by word and free of duplicates, also when a test fills it directly. The value
  // is a position or a count, depending on the mode the splitter was called in.
  std::vector<std::pair<std::string, std::uint32_t>> Items;
};

// A session that logs each SetLocalMode call, even one that changes nothing, so tests can tell
// "never switched" from "switched and restored". Assigning LocalMode directly bypasses the log,
// which lets a test set a starting state.
class TTestSession : public THookSession {
 public:
  bool GetLocalMode() const override { return LocalMode; }
  void SetLocalMode(bool on) override {
    LocalMode = on;
    Switches.push_back(on);
  }
  bool LocalMode = false;
  std::vector<bool> Switches;
};

// Runs the call and returns the code of the engine error it raises. Other exception types pass
// through and fail the test. ADD_FAILURE is used because googletest's fatal FAIL() returns without
// a value and so does not compile in a function that returns one.
TEngineErrorCode RaisedCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const ETarnEngineError& e) {
    return static_cast<TEngineErrorCode>(e.ErrorCode);
  }
  ADD_FAILURE() << "no engine error raised";
  return 0;
}

// --- Table versions ---------------------------------------------------------

TEST(EngineHooksTest, TableVersionTexts) {
  // The index is the version byte itself, so the order of the texts is part of the check.
  const char* const expected[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (std::uint8_t v = 0; v <= 6; ++v) {
    EXPECT_TRUE(TEngineHooks::IsKnownTableVersion(v));
    EXPECT_EQ(TEngineHooks::GetTableVersionText(v), expected[v]);
  }
  // 7 is the first value past the known range and 255 the largest a byte can hold.
  for (int v : {7, 100, 255}) {
    EXPECT_FALSE(TEngineHooks::IsKnownTableVersion(static_cast<std::uint8_t>(v)));
    EXPECT_EQ(TEngineHooks::GetTableVersionText(static_cast<std::uint8_t>(v)), "");
  }
}

// --- Cipher ---------------------------------------------------------------------

class CipherTest : public ::testing::Test {
 protected:
  // The key runs from 0xA0 to 0xAF. No hook is installed yet, so State comes from the built-in
  // set-up, and a test that installs its own init hook has to fill a separate state.
  CipherTest() {
    for (int i = 0; i < 16; ++i) Key[i] = static_cast<std::uint8_t>(0xA0 + i);
    Hooks.CryptoInit(Key, sizeof Key, State);
  }

  // The same length gives the same bytes, so a second call recreates the original for comparison
  // after a buffer was ciphered in place.
  static std::vector<std::uint8_t> Plain(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
    return bytes;
  }

  TEngineHooks Hooks;
  std::uint8_t Key[16];
  TCipherState State;
};

TEST_F(CipherTest, BuiltInStateHoldsABlowfishContextKeyedWithoutVector) {
  // Fatal on mismatch, because the next check reads the first 16 bytes of the state.
  ASSERT_EQ(State.size(), 4184u);
  // Initial and current chaining value are zero after set-up.
  EXPECT_TRUE(std::all_of(State.begin(), State.begin() + 16, [](std::uint8_t b) { return b == 0; }));
  // The first block is the key's plain Blowfish encryption (zero vector).
  TBlowfishContext reference{};
  // The null argument means no initial vector. CBC XORs the first block with the chaining value,
  // and XOR with zero changes nothing, so this direct block encryption must match the hook's first
  // block.
  BlowfishInit(reference, Key, sizeof Key, nullptr);
  std::uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BlowfishEncryptBlock(reference, expected, expected);
  Hooks.EncryptBlock(State, block);
  EXPECT_EQ(std::memcmp(block, expected, 8), 0);
}

TEST_F(CipherTest, BuffersAreCipheredInWholeBlocksFromTheInitialChain) {
  // 20 bytes make two whole blocks of 8 and a tail of 4.
  const auto plain = Plain(20);
  auto first = plain;
  Hooks.EncryptBuffer(State, first.data(), first.size());
  for (std::size_t i = 0; i < 16; i += 8)
    EXPECT_NE(std::memcmp(first.data() + i, plain.data() + i, 8), 0) << "block at " << i;
  EXPECT_TRUE(std::equal(first.begin() + 16, first.end(), plain.begin() + 16));  // the tail stays plain
  // Chained: equal plain blocks do not give equal cipher blocks.
  auto twoEqualBlocks = std::vector<std::uint8_t>(16, 'x');
  Hooks.EncryptBuffer(State, twoEqualBlocks.data(), 16);
  EXPECT_NE(std::memcmp(twoEqualBlocks.data(), twoEqualBlocks.data() + 8, 8), 0);

  // Every call starts afresh, so equal buffers give equal results.
  auto second = plain;
  // State has ciphered another buffer since the first call. A chaining value left over from it
  // would change the first block and, through it, the second.
  Hooks.EncryptBuffer(State, second.data(), second.size());
  EXPECT_EQ(first, second);

  // Decryption has to skip the same 4-byte tail, or the round trip would damage bytes that were
  // never encrypted.
  Hooks.DecryptBuffer(State, second.data(), second.size());
  EXPECT_EQ(second, plain);

  // 7 bytes do not fill a block, so nothing is ciphered.
  auto shortBuffer = Plain(7);
  Hooks.EncryptBuffer(State, shortBuffer.data(), shortBuffer.size());
  EXPECT_EQ(shortBuffer, Plain(7));
}

TEST_F(CipherTest, HooksReplaceEachStepAndTheResetFollowsEvenAFailure) {
  std::vector<std::string> calls;
  // The hook decides what the state holds, here a single key byte. The built-in steps could not
  // work with that, so the other three steps are replaced as well.
  Hooks.SetOnCryptoInit([&](const void* key, std::uint32_t length, TCipherState& state) {
    calls.push_back("init " + std::to_string(length));
    state.assign(1, static_cast<const std::uint8_t*>(key)[0]);
  });
  Hooks.SetOnEncryptBlock([&](TCipherState& state, std::uint8_t* block) {
    calls.push_back("encrypt");
    // Thrown after the call is logged, so a failing block still shows up in the list.
    if (block[0] == '!') throw std::runtime_error("bad block");
    // XOR with one byte undoes itself, so the same loop serves for decryption.
    for (int i = 0; i < 8; ++i) block[i] ^= state[0];
  });
  Hooks.SetOnDecryptBlock([&](TCipherState& state, std::uint8_t* block) {
    calls.push_back("decrypt");
    for (int i = 0; i < 8; ++i) block[i] ^= state[0];
  });
  Hooks.SetOnCryptoReset([&](TCipherState&) { calls.push_back("reset"); });

  TCipherState state;
  Hooks.CryptoInit(Key, 16, state);
  EXPECT_EQ(state, TCipherState{0xA0});
  // Two whole blocks and one spare byte: two block calls per buffer, and byte 16 stays as it was.
  auto buffer = Plain(17);
  Hooks.EncryptBuffer(state, buffer.data(), buffer.size());
  // The state's only byte is Key[0], which is 0xA0.
  EXPECT_EQ(buffer[0], 'a' ^ 0xA0);
  EXPECT_EQ(buffer[16], Plain(17)[16]);
  Hooks.DecryptBuffer(state, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, Plain(17));

  // The first block passes and the second starts with '!', so the failure comes in the middle of
  // the buffer.
  std::vector<std::uint8_t> failing = {'o', 'k', 'o', 'k', 'o', 'k', 'o', 'k', '!', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(Hooks.EncryptBuffer(state, failing.data(), failing.size()), std::runtime_error);
  // Each buffer call ends in exactly one reset. The last group has two "encrypt" entries, the
  // second being the one that threw, and the reset still follows.
  EXPECT_EQ(calls, (std::vector<std::string>{"init 16", "encrypt", "encrypt", "reset", "decrypt", "decrypt", "reset",
                                             "encrypt", "encrypt", "reset"}));
}

TEST_F(CipherTest, BuiltInStepsRefuseAStateTooSmallForThem) {
  // Only the set-up is replaced, so the built-in block steps meet a state of 8 bytes where their
  // own has 4184. They must refuse it before using it as a Blowfish context.
  Hooks.SetOnCryptoInit([](const void*, std::uint32_t, TCipherState& state) { state.assign(8, 0); });
  TCipherState small;
  Hooks.CryptoInit(Key, 16, small);
  std::uint8_t block[16] = {};
  EXPECT_THROW(Hooks.EncryptBlock(small, block), std::invalid_argument);
  EXPECT_THROW(Hooks.EncryptBuffer(small, block, 16), std::invalid_argument);
}

// --- Compression --------------------------------------------------------------

TEST(EngineHooksTest, BuiltInCompressionRoundTrips) {
  TEngineHooks hooks;
  // One repeated character shrinks well, which makes the size comparison below dependable.
  std::string text(3000, 'x');
  TByteBuffer packed, plain;
  hooks.Compress(text.data(), text.size(), packed, 6);
  EXPECT_LT(packed.size(), text.size());
  hooks.Decompress(packed.data(), packed.size(), plain);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
}

TEST(EngineHooksTest, CompressionFailuresBecomeEngineErrors) {
  TEngineHooks hooks;
  const char garbage[] = "not a zlib stream at all";
  // Starts with a byte in it, so that finding it empty afterwards proves the failed call cleared
  // it.
  TByteBuffer out{1};
  EXPECT_EQ(RaisedCode([&] { hooks.Decompress(garbage, sizeof garbage, out); }), err::DecompressError);
  EXPECT_TRUE(out.empty());
  // zlib's levels end at 9. It is the level that fails here, since any bytes can be compressed.
  EXPECT_EQ(RaisedCode([&] { hooks.Compress(garbage, sizeof garbage, out, 12); }), err::CompressError);

  // The same input was shown to raise above; this block checks the full message text, number
  // included.
  try {
    hooks.Decompress(garbage, sizeof garbage, out);
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(std::string(e.what()), "Tarn Engine Error # 15002 Error uncompressing data");
  }

  // A stream that inflates beyond what the caller expects is refused.
  std::string zeros(1 << 20, '\0');
  TByteBuffer packed;
  // One MiB of zeros packs into very little, so the size of the packed data gives no warning of
  // what it inflates to. The limit below is 65536, a sixteenth of the real size.
  hooks.Compress(zeros.data(), zeros.size(), packed, 9);
  EXPECT_EQ(RaisedCode([&] { hooks.Decompress(packed.data(), packed.size(), out, 65536); }), err::DecompressError);
  EXPECT_TRUE(out.empty());
  // The bounded form tells that refusal apart from damage, which still raises.
  out = {1};
  // The limit is inclusive: one byte less than the real size is refused, and the exact size is
  // accepted two lines further down.
  EXPECT_FALSE(hooks.DecompressWithin(packed.data(), packed.size(), zeros.size() - 1, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(hooks.DecompressWithin(packed.data(), packed.size(), zeros.size(), out));
  EXPECT_EQ(out.size(), zeros.size());
  // Damaged data raises even in the bounded form, so a false result can be read as "too large".
  EXPECT_EQ(RaisedCode([&] { hooks.DecompressWithin(garbage, sizeof garbage, 65536, out); }), err::DecompressError);
}

TEST(EngineHooksTest, CompressionHooksReplaceZlibAndTheirFailuresAreWrapped) {
  TEngineHooks hooks;
  int calls = 0;
  // Reversing the bytes is easy to recognise, so "cba" below can only have come from the hook. The
  // level has to arrive unchanged.
  hooks.SetOnCompress([&](const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level) {
    ++calls;
    EXPECT_EQ(level, 3);
    auto bytes = static_cast<const std::uint8_t*>(source);
    result.assign(bytes, bytes + length);
    std::reverse(result.begin(), result.end());
  });
  hooks.SetOnDecompress([&](const void* source, std::size_t length, TByteBuffer& result) {
    auto bytes = static_cast<const std::uint8_t*>(source);
    result.assign(bytes, bytes + length);
    std::reverse(result.begin(), result.end());
  });
  const char text[] = "abc";
  TByteBuffer packed, plain;
  hooks.Compress(text, 3, packed, 3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(std::string(packed.begin(), packed.end()), "cba");
  hooks.Decompress(packed.data(), packed.size(), plain);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "abc");
  // A hook's result beyond the expected size is refused like zlib's.
  EXPECT_EQ(RaisedCode([&] { hooks.Decompress(packed.data(), packed.size(), plain, 2); }), err::DecompressError);
  // The hook yields three bytes against a limit of two. The bounded form answers false where
  // Decompress raises, and the result is emptied although the hook had filled it.
  EXPECT_FALSE(hooks.DecompressWithin(packed.data(), packed.size(), 2, plain));
  EXPECT_TRUE(plain.empty());

  // One hook throws a plain exception and the other an engine error with a different code. Both
  // must surface under the code of the step that failed, so the ReadError is not what the caller
  // sees.
  hooks.SetOnCompress([](const void*, std::size_t, TByteBuffer&, std::uint8_t) { throw std::runtime_error("disk"); });
  hooks.SetOnDecompress([](const void*, std::size_t, TByteBuffer&) { RaiseError(err::ReadError); });
  EXPECT_EQ(RaisedCode([&] { hooks.Compress(text, 3, packed, 3); }), err::CompressError);
  EXPECT_EQ(RaisedCode([&] { hooks.Decompress(text, 3, plain); }), err::DecompressError);

  // Clearing the hooks brings zlib back.
  hooks.SetOnCompress(nullptr);
  hooks.SetOnDecompress(nullptr);
  hooks.Compress(text, 3, packed, 3);
  // 0x78 is the usual first byte of a zlib stream; the reversing hook would have given 'c'.
  EXPECT_EQ(packed[0], 0x78);
}

// --- Full-text indexing -----------------------------------------------------------

TEST(EngineHooksTest, DefaultTextIndexParameters) {
  std::vector<std::string> stopWords;
  TCharSet spaces, includes;
  TEngineHooks::GetDefaultTextIndexParams(stopWords, spaces, includes);
  const std::vector<std::string> expected = {"A",   "AN",   "AND",  "BE",    "FOR",  "HOW", "IN",   "IS",
                                             "IT",  "OF",   "ON",   "OR",    "THAT", "THE", "THIS", "TO",
                                             "WAS", "WHAT", "WHEN", "WHICH", "WHY",  "WILL"};
  // The list is upper-case and in alphabetical order; the comparison covers the order too.
  EXPECT_EQ(stopWords, expected);

  std::string spaceList;
  std::string includeList;
  for (int c = 0; c < 256; ++c) {
    // Codes up to 32 are left out here and checked by the loop below, as are the included codes
    // from 128 up.
    if (spaces.Contains(static_cast<std::uint8_t>(c)) && c > 32) spaceList.push_back(static_cast<char>(c));
    if (includes.Contains(static_cast<std::uint8_t>(c)) && c < 128) includeList.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(spaceList, "*+,-./:;<=>\\`");
  EXPECT_EQ(includeList, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
  // Zero is in neither set, like 255 and the apostrophe below. Such a character is dropped without
  // ending the word, which the splitting tests rely on.
  EXPECT_FALSE(spaces.Contains(0));
  for (int c = 1; c <= 32; ++c) EXPECT_TRUE(spaces.Contains(static_cast<std::uint8_t>(c))) << c;
  for (int c = 128; c <= 254; ++c) EXPECT_TRUE(includes.Contains(static_cast<std::uint8_t>(c))) << c;
  EXPECT_FALSE(includes.Contains(255));
  EXPECT_FALSE(includes.Contains('\''));
  EXPECT_FALSE(spaces.Contains('\''));
}

class SplitWordsTest : public ::testing::Test {
 protected:
  // StopWords is filled because the call returns all three together; Split does not pass it on.
  SplitWordsTest() { TEngineHooks::GetDefaultTextIndexParams(StopWords, Spaces, Includes); }

  // Splits in position mode and returns the words in text order. List is not cleared here, so
  // repeated calls in one test rely on the splitter emptying it first.
  std::vector<std::string> Split(const std::string& text, bool wildcards = false) {
    Hooks.SplitTextIndexWords("customer", "notes", wildcards, false, Includes, Spaces, List, text.size(), text.data());
    // Position mode: list the words in text order.
    auto items = List.Items;
    // Sorts a copy by position. Sorting List.Items itself would break the word order its binary
    // search needs.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::string> words;
    for (const auto& item : items) words.push_back(item.first);
    return words;
  }

  TEngineHooks Hooks;
  std::vector<std::string> StopWords;
  TCharSet Spaces, Includes;
  TTestWordList List;
};

TEST_F(SplitWordsTest, WordsKeepTheirCaseAndTheirPositions) {
  // The hyphen is in the space set and separates words, while the underscore is an include
  // character and joins them. Positions are zero-based offsets into the text: "cat" starts at 4,
  // and "sat" at 8 after the hyphen at 7.
  EXPECT_EQ(Split("The cat-sat on_the mat"), (std::vector<std::string>{"The", "cat", "sat", "on_the", "mat"}));
  EXPECT_EQ(List.Values(),
            (std::map<std::string, std::uint32_t>{{"The", 0}, {"cat", 4}, {"sat", 8}, {"on_the", 12}, {"mat", 19}}));
}

TEST_F(SplitWordsTest, CharactersOutsideBothSetsAreDroppedInsideAWord) {
  // The apostrophe neither ends the word nor belongs to it; a leading one does
  // not count as the word's start.
  EXPECT_EQ(Split("don't 'quote"), (std::vector<std::string>{"dont", "quote"}));
  // The apostrophe sits at offset 6 and the q at 7, so the position is that of the first character
  // kept.
  EXPECT_EQ(List.Values().at("quote"), 7u);
  // No stop words are removed and nothing is upper-cased.
  EXPECT_EQ(Split("THE the"), (std::vector<std::string>{"THE", "the"}));
}

TEST_F(SplitWordsTest, LongWordsAreCutTo60Characters) {
  // The 60th character is the last a text-index key has room for before
  // its terminating zero.
  std::string word(70, 'q');
  // Marks the last character kept and, on the next line, the first one cut, so a cut one place off
  // would show in the result.
  word[59] = 'z';
  word[60] = 'y';
  // The ten characters past the cut are skipped up to the next space; they must not turn into a
  // word of their own.
  EXPECT_EQ(Split("ab " + word + " cd"), (std::vector<std::string>{"ab", word.substr(0, 60), "cd"}));
  // A search word that fills the 60 characters keeps no '*' after them.
  EXPECT_EQ(Split(word + "*", true), (std::vector<std::string>{word.substr(0, 60)}));
  // 59 characters and the '*' make exactly 60, so here the wildcard still fits.
  EXPECT_EQ(Split(word.substr(0, 59) + "*", true), (std::vector<std::string>{word.substr(0, 59) + "*"}));
}

TEST_F(SplitWordsTest, WildcardsStayOnlyWhenAllowed) {
  EXPECT_EQ(Split("data*", true), (std::vector<std::string>{"data*"}));
  // '*' belongs to the default space set, so without wildcards it ends a word like any separator.
  // That is why "da*ta" gives two words.
  EXPECT_EQ(Split("data*", false), (std::vector<std::string>{"data"}));
  EXPECT_EQ(Split("da*ta", false), (std::vector<std::string>{"da", "ta"}));
}

TEST_F(SplitWordsTest, TheLengthBoundsTheTextNotAZero) {
  // Has no terminating zero. A length of 5 stops after the space, so 'd' and 'e' must not appear;
  // the zero inside is dropped and "ab" and "c" join into "abc".
  const char text[] = {'a', 'b', '\0', 'c', ' ', 'd', 'e'};
  Hooks.SplitTextIndexWords("t", "f", false, false, Includes, Spaces, List, 5, text);
  EXPECT_EQ(List.Words(), (std::vector<std::string>{"abc"}));
}

TEST_F(SplitWordsTest, CountModeCountsUpTo65535) {
  std::string text;
  // More repeats than 16 bits can count. With the one added below there are 70001, and the count
  // must stop at 65535 rather than wrap round to 4465.
  for (int i = 0; i < 70000; ++i) text += "lipstick ";
  text += "gloss lipstick gloss";
  // An entry from earlier use, which must be gone afterwards: the splitter empties the list before
  // it counts.
  List.Items = {{"stale", 9}};
  Hooks.SplitTextIndexWords("t", "f", false, true, Includes, Spaces, List, text.size(), text.data());
  EXPECT_EQ(List.Values(), (std::map<std::string, std::uint32_t>{{"gloss", 2}, {"lipstick", 65535}}));
}

TEST_F(SplitWordsTest, WordFilterDecidesAndItsFailuresIncludeTheWord) {
  std::vector<std::string> asked;
  Hooks.SetOnTextIndexTokenFilter(
      [&](const std::string& table, const std::string& field, const std::string& word, bool& include) {
        EXPECT_EQ(table, "customer");
        EXPECT_EQ(field, "notes");
        // The answer is preset to true, so a filter that does nothing keeps the word.
        EXPECT_TRUE(include);
        asked.push_back(word);
        if (word == "skip") include = false;
        // Thrown with include still true: the error does not reach the caller and "boom" stays in
        // the result.
        if (word == "boom") throw std::runtime_error("filter failed");
      });
  EXPECT_EQ(Split("keep skip boom"), (std::vector<std::string>{"keep", "boom"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"keep", "skip", "boom"}));
}

TEST(EngineHooksTest, TextFilterHookGetsACopyAndItsFailureKeepsTheText) {
  TEngineHooks hooks;
  const char text[] = "Rose <b>blush</b>";
  // The length leaves out the terminating zero. No value means there is no filtered text and the
  // caller goes on with its own.
  EXPECT_FALSE(hooks.DoTextIndexFilter("t", "f", text, sizeof text - 1).has_value());

  hooks.SetOnTextIndexFilter([](const std::string& table, const std::string& field, std::string& value) {
    EXPECT_EQ(table, "t");
    EXPECT_EQ(field, "f");
    value.erase(value.find('<'));
  });
  auto filtered = hooks.DoTextIndexFilter("t", "f", text, sizeof text - 1);
  ASSERT_TRUE(filtered.has_value());
  EXPECT_EQ(*filtered, "Rose ");
  EXPECT_STREQ(text, "Rose <b>blush</b>");

  hooks.SetOnTextIndexFilter([](const std::string&, const std::string&, std::string& value) {
    // Changed before the throw, to show that a half-finished result is discarded and not returned.
    value = "changed";
    throw std::runtime_error("broken filter");
  });
  EXPECT_FALSE(hooks.DoTextIndexFilter("t", "f", text, sizeof text - 1).has_value());
}

// --- Custom functions -------------------------------------------------------------

TCustomFunctionDecl Declare(const std::string& name, int params) {
  TCustomFunctionDecl decl;
  decl.SetName(name);
  decl.ResultType = dt::Integer;
  // AddParam returns false once the record is full, so asking for more than 64 parameters is
  // reported here.
  for (int i = 0; i < params; ++i) EXPECT_TRUE(decl.AddParam(dt::String, st::None));
  return decl;
}

TEST(EngineHooksTest, DeclarationRecordLayout) {
  TCustomFunctionDecl decl = Declare("Discount", 2);
  decl.ResultSubType = st::Money;
  // Second parameter, second byte. Parameters start at byte 132 with two bytes each, so this lands
  // at 132 + 2 + 1 = 135.
  decl.Params[1][1] = st::FixedChar;
  std::uint8_t bytes[260];
  // The tests below pin byte offsets: the name length at 0, the name from 1 to 128, then the
  // result type, its subtype and the parameter count at 129 to 131. 64 parameters of two bytes
  // from 132 on end at 260. Reordering or widening a field breaks this.
  std::memcpy(bytes, &decl, sizeof bytes);
  EXPECT_EQ(bytes[0], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 1), 8), "Discount");
  EXPECT_EQ(bytes[129], dt::Integer);
  EXPECT_EQ(bytes[130], st::Money);
  EXPECT_EQ(bytes[131], 2);
  EXPECT_EQ(bytes[132], dt::String);
  EXPECT_EQ(bytes[133], 0);
  EXPECT_EQ(bytes[134], dt::String);
  EXPECT_EQ(bytes[135], st::FixedChar);
  EXPECT_EQ(bytes[136], 0);

  // Longer than the name field, so the name is cut to 128 characters and the length byte follows
  // the cut.
  decl.SetName(std::string(200, 'n'));
  EXPECT_EQ(decl.NameLength, 128);
  EXPECT_EQ(decl.GetName(), std::string(128, 'n'));
  TCustomFunctionDecl full = Declare("F", 64);
  // A 65th parameter is refused and the count stays at 64.
  EXPECT_FALSE(full.AddParam(dt::Integer, st::None));
  EXPECT_EQ(full.ParamCount, 64);
}

TEST(EngineHooksTest, LoadedFunctionsAreCutTo1023AndFreedWithTheirCount) {
  TEngineHooks hooks;
  // Loading without a hook is allowed and leaves the table empty.
  hooks.LoadCustomFunctions();
  EXPECT_EQ(hooks.GetCustomFunctionCount(), 0);

  std::uint16_t told = 0;
  hooks.SetOnLoadFunctions([&](std::uint16_t maxCount, std::vector<TCustomFunctionDecl>& functions) {
    told = maxCount;
    // Goes past the limit it was told, on purpose: the limit is enforced on what the hook returns,
    // not left to the hook.
    for (int i = 0; i < 1500; ++i) functions.push_back(Declare("F" + std::to_string(i), i % 3));
  });
  hooks.LoadCustomFunctions();
  EXPECT_EQ(told, 1023);
  EXPECT_EQ(hooks.GetCustomFunctionCount(), 1023);
  // Indexes start at 0, so 1022 is the last one kept and "F1023" the first one dropped.
  EXPECT_EQ(hooks.GetCustomFunction(1022).GetName(), "F1022");
  EXPECT_EQ(hooks.FindCustomFunction("F1023"), nullptr);

  hooks.FreeCustomFunctions();
  EXPECT_EQ(hooks.GetCustomFunctionCount(), 0);
  EXPECT_EQ(hooks.FindCustomFunction("F1"), nullptr);
  EXPECT_THROW(hooks.GetCustomFunction(0), std::out_of_range);
}

TEST(EngineHooksTest, OversizedDeclarationsAreKeptWithinTheirRecord) {
  TEngineHooks hooks;
  hooks.SetOnLoadFunctions([](std::uint16_t, std::vector<TCustomFunctionDecl>& functions) {
    TCustomFunctionDecl decl = Declare("Wild", 3);
    // Written straight into the fields, past the limits that SetName and AddParam keep. Loading
    // must bring 250 down to 128 and 200 down to 64, the room the record really has.
    decl.NameLength = 250;
    decl.ParamCount = 200;
    functions.push_back(decl);
    TCustomFunctionDecl stray = Declare("Stray", 1);
    // A slot past the parameter count has to come out as zero after loading.
    stray.Params[5][0] = dt::Float;  // beyond the count
    functions.push_back(stray);
  });
  hooks.LoadCustomFunctions();
  ASSERT_EQ(hooks.GetCustomFunctionCount(), 2);
  EXPECT_EQ(hooks.GetCustomFunction(0).NameLength, 128);
  EXPECT_EQ(hooks.GetCustomFunction(0).ParamCount, 64);
  EXPECT_EQ(hooks.GetCustomFunction(1).Params[5][0], 0);
}

TEST(EngineHooksTest, FindCustomFunctionIgnoresCase) {
  TEngineHooks hooks;
  hooks.SetOnLoadFunctions([](std::uint16_t, std::vector<TCustomFunctionDecl>& functions) {
    functions.push_back(Declare("Commission", 1));
    // Equal to the first name apart from case. The differing parameter counts show that the lookup
    // returns the one loaded first.
    functions.push_back(Declare("COMMISSION", 2));
    // 0xC9 and 0xE9 are the upper- and lower-case forms of one accented letter in Latin-1, so
    // ignoring case has to reach beyond ASCII.
    functions.push_back(Declare("Tax\xC9", 0));
  });
  hooks.LoadCustomFunctions();
  const TCustomFunctionDecl* found = hooks.FindCustomFunction("commission");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ParamCount, 1);
  ASSERT_NE(hooks.FindCustomFunction("TAX\xE9"), nullptr);
  // The whole name must match; a leading part of it is not enough.
  EXPECT_EQ(hooks.FindCustomFunction("Commissio"), nullptr);
}

TEST(EngineHooksTest, CustomFunctionResultOrNull) {
  TEngineHooks hooks;
  const std::uint8_t args[4] = {1, 2, 3, 4};
  // Without a hook there is no value, which stands for a null result.
  EXPECT_FALSE(hooks.DoCustomFunction("F", 0, nullptr, args, dt::Integer).has_value());

  hooks.SetOnCustomFunction([&](const std::string& name, std::uint16_t count, const TFieldDescriptor* const*,
                                const std::uint8_t* argRecord, TEngineDataType type,
                                std::optional<TByteBuffer>& result) {
    // Compares addresses: the hook gets the caller's argument record itself, not a copy.
    EXPECT_EQ(argRecord, args);
    EXPECT_EQ(type, dt::Integer);
    // For "Sum" this gives 1 + 2 + 2 = 5. For other names the result stays unset, and the caller
    // gets no value.
    if (name == "Sum") result = TByteBuffer{static_cast<std::uint8_t>(argRecord[0] + argRecord[1] + count)};
  });
  auto sum = hooks.DoCustomFunction("Sum", 2, nullptr, args, dt::Integer);
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(*sum, TByteBuffer{5});
  EXPECT_FALSE(hooks.DoCustomFunction("Other", 2, nullptr, args, dt::Integer).has_value());
}

TEST(EngineHooksTest, EngineStartLoadsTheFunctionsAndStopFreesThem) {
  TDataEngine engine;
  int loads = 0;
  engine.SetOnLoadFunctions([&](std::uint16_t maxCount, std::vector<TCustomFunctionDecl>& functions) {
    ++loads;
    EXPECT_EQ(maxCount, 1023);
    functions.push_back(Declare("Margin", 2));
  });
  // Installing the hook loads nothing yet; Start does that.
  EXPECT_EQ(engine.GetCustomFunctionCount(), 0);
  engine.Start("tarn.lck");
  EXPECT_EQ(loads, 1);
  ASSERT_EQ(engine.GetCustomFunctionCount(), 1);
  EXPECT_NE(engine.FindCustomFunction("MARGIN"), nullptr);

  engine.Stop();
  EXPECT_EQ(engine.GetCustomFunctionCount(), 0);
  EXPECT_EQ(engine.FindCustomFunction("Margin"), nullptr);

  // The hook outlives Stop, so a second Start asks it again and the table is rebuilt rather than
  // kept.
  engine.Start("tarn.lck");
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(engine.GetCustomFunctionCount(), 1);
  engine.Stop();
}

// --- Triggers and record errors ---------------------------------------------------

TEST(EngineHooksTest, TriggerRunsInLocalModeAndRestoresItEvenWhenItRaises) {
  TEngineHooks hooks;
  TTestSession session;
  hooks.DoTrigger(TTriggerKind::BeforeInsert, &session, nullptr, nullptr, -1, nullptr, nullptr);
  EXPECT_TRUE(session.Switches.empty());  // no hook: nothing happens

  std::uint8_t image[8] = {};
  std::vector<std::pair<TTriggerKind, std::int32_t>> seen;
  hooks.SetOnTrigger([&](TTriggerKind kind, THookSession* s, std::uint8_t* record, std::uint8_t*, std::int32_t number,
                         TDataCursor*, TDataDirectory*) {
    EXPECT_EQ(s, &session);
    EXPECT_EQ(record, image);
    // The session was not in local mode before the call, so the switch must have happened before
    // the hook ran.
    EXPECT_TRUE(s->GetLocalMode());
    seen.emplace_back(kind, number);
    // Thrown after the call was recorded, so this event still appears in the list checked at the
    // end.
    if (kind == TTriggerKind::BeforeDelete) throw std::runtime_error("not allowed");
  });
  hooks.DoTrigger(TTriggerKind::BeforeInsert, &session, image, image, -1, nullptr, nullptr);
  EXPECT_FALSE(session.LocalMode);
  EXPECT_EQ(session.Switches, (std::vector<bool>{true, false}));

  EXPECT_THROW(hooks.DoTrigger(TTriggerKind::BeforeDelete, &session, image, image, 7, nullptr, nullptr),
               std::runtime_error);
  EXPECT_FALSE(session.LocalMode);
  // Two switches from the first trigger and two from the one that raised: the way back out of
  // local mode runs on failure too.
  EXPECT_EQ(session.Switches.size(), 4u);

  // A session already in local mode is left in it.
  session.LocalMode = true;
  // Emptied so that an unneeded switch on or off would show up below.
  session.Switches.clear();
  hooks.DoTrigger(TTriggerKind::AfterUpdate, &session, image, image, 3, nullptr, nullptr);
  EXPECT_TRUE(session.LocalMode);
  EXPECT_TRUE(session.Switches.empty());
  EXPECT_EQ(seen,
            (std::vector<std::pair<TTriggerKind, std::int32_t>>{
                {TTriggerKind::BeforeInsert, -1}, {TTriggerKind::BeforeDelete, 7}, {TTriggerKind::AfterUpdate, 3}}));
}

class RecordErrorTest : public ::testing::Test {
 protected:
  // An insert whose every attempt fails with the attempt's number.
  void Insert() {
    // Attempts counts the runs of the operation, and its number goes into the message, so a test
    // can tell which attempt's error reached the caller.
    Hooks.RunRecordOperation(TRecordErrorOperation::Insert, &Session, nullptr, -1, nullptr, nullptr, [&] {
      ++Attempts;
      throw std::runtime_error("attempt " + std::to_string(Attempts));
    });
  }

  // Turns the outcome into text. EAbort is caught ahead of the general handler, so an abort is
  // reported as a fixed word whatever its message.
  std::string FailureOfInsert() {
    try {
      Insert();
    } catch (const EAbort&) {
      return "abort";
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  TEngineHooks Hooks;
  TTestSession Session;
  int Attempts = 0;
};

TEST_F(RecordErrorTest, WithoutAHookTheErrorPassesOn) {
  EXPECT_EQ(FailureOfInsert(), "attempt 1");
  EXPECT_EQ(Attempts, 1);
  EXPECT_TRUE(Session.Switches.empty());
}

TEST_F(RecordErrorTest, RetryThenRaiseRunsTwiceAndRaisesTheSecondError) {
  std::vector<TRecordErrorAnswer> answersSeen;
  std::vector<std::string> errorsSeen;
  Hooks.SetOnRecordError([&](TRecordErrorOperation operation, THookSession* s, TRecordErrorAnswer& answer,
                             const std::exception& error, std::uint8_t*, std::int32_t number, TDataCursor*,
                             TDataDirectory*) {
    EXPECT_EQ(operation, TRecordErrorOperation::Insert);
    EXPECT_EQ(number, -1);
    EXPECT_TRUE(s->GetLocalMode());
    answersSeen.push_back(answer);
    errorsSeen.push_back(error.what());
    // The size already includes the current call, so the first answer is Retry and the second
    // Raise. Answering Retry each time would loop without end, since this insert never succeeds.
    answer = answersSeen.size() == 1 ? TRecordErrorAnswer::Retry : TRecordErrorAnswer::Raise;
  });
  EXPECT_EQ(FailureOfInsert(), "attempt 2");
  EXPECT_EQ(Attempts, 2);
  // Every attempt starts from the answer Raise.
  EXPECT_EQ(answersSeen, (std::vector<TRecordErrorAnswer>{TRecordErrorAnswer::Raise, TRecordErrorAnswer::Raise}));
  EXPECT_EQ(errorsSeen, (std::vector<std::string>{"attempt 1", "attempt 2"}));
  EXPECT_FALSE(Session.LocalMode);
  // Two hook calls, each with its own switch on and off, rather than one switch held across the
  // retry.
  EXPECT_EQ(Session.Switches, (std::vector<bool>{true, false, true, false}));
}

TEST_F(RecordErrorTest, AbortEndsSilentlyAndSuccessNeedsNoHook) {
  Hooks.SetOnRecordError([&](TRecordErrorOperation, THookSession*, TRecordErrorAnswer& answer, const std::exception&,
                             std::uint8_t*, std::int32_t, TDataCursor*,
                             TDataDirectory*) { answer = TRecordErrorAnswer::Abort; });
  EXPECT_EQ(FailureOfInsert(), "abort");
  EXPECT_EQ(Attempts, 1);

  int runs = 0;
  // The operation succeeds, so the hook is not asked and the session is not switched again.
  Hooks.RunRecordOperation(TRecordErrorOperation::Delete, &Session, nullptr, 4, nullptr, nullptr, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(Session.Switches.size() == 2);  // only the aborted insert asked the hook
}

TEST_F(RecordErrorTest, AHookThatRaisesPassesItsErrorOnAfterRestoringLocalMode) {
  Hooks.SetOnRecordError([&](TRecordErrorOperation, THookSession*, TRecordErrorAnswer&, const std::exception&,
                             std::uint8_t*, std::int32_t, TDataCursor*,
                             TDataDirectory*) { throw std::logic_error("handler failed"); });
  // The hook's own error replaces "attempt 1", the error it was asked about.
  EXPECT_EQ(FailureOfInsert(), "handler failed");
  EXPECT_FALSE(Session.LocalMode);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

#include "engine/cursor/TextIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

constexpr std::uint32_t kPageSize = 1024;  // the smallest index page size
constexpr std::uint32_t kUsable = kPageSize - 13;
// Pages of the text index take their key layout from its descriptor.
const TPageKeyParams kTextIndexKeys{68, false, true, 3};
const char* const kCorruptMessage = "Tarn Engine Error # 8965 Index page buffers corrupt in the table 'customer'";

// Index pages kept in memory, each with its image on disk at hand, and every
// pin, new page and freed page counted.
class TMemoryParamsPages final : public TTextParamsPageStore {
 public:
  std::int32_t GetFirstPage() const override { return First; }
  void SetFirstPage(std::int32_t number) override { First = number; }
  std::uint32_t GetUsableSize() const override { return kUsable; }
  std::uint32_t GetPageCount() const override { return static_cast<std::uint32_t>(Pages.size()); }

  bool PinPage(std::int32_t number, TIndexPageData*& page) override {
    if (number < 1 || number > static_cast<std::int32_t>(Pages.size())) {
      throw std::out_of_range("page " + std::to_string(number) + " pinned outside the file");
    }
    if (RestartAtPin != 0 && --RestartAtPin == 0) return false;
    TSlot& slot = Pages[static_cast<std::size_t>(number - 1)];
    // As the index file's cache does with an image that is no page.
    if (slot.Unsound) RaiseError(err::IndexBuffersCorrupt, ErrorArgs());
    ++slot.Pins;
    ++PinCalls;
    page = slot.Page.get();
    return true;
  }

  bool NewPage(std::int32_t& number, TIndexPageData*& page) override {
    if (!FreeChain.empty()) {
      number = FreeChain.back();
      FreeChain.pop_back();
    } else {
      Pages.emplace_back();
      number = static_cast<std::int32_t>(Pages.size());
    }
    TSlot& slot = Pages[static_cast<std::size_t>(number - 1)];
    slot.Page->Reset(kPageSize, kTextIndexKeys);
    slot.Page->SetDirty(true);
    slot.Unsound = false;
    ++slot.Pins;
    ++NewPages;
    page = slot.Page.get();
    return true;
  }

  void ReleasePage(std::int32_t number) noexcept override {
    if (--Pages[static_cast<std::size_t>(number - 1)].Pins < 0) ReleasedUnpinned = true;
  }

  void FreePage(std::int32_t number) override {
    EXPECT_GT(Pages[static_cast<std::size_t>(number - 1)].Pins, 0) << "page " << number << " freed unpinned";
    Freed.push_back(number);
  }

  TErrorArgs ErrorArgs() const override { return {.Database = "sales", .Table = "customer"}; }

  // ---- What the tests arrange and look at ---------------------------------------
  std::vector<std::uint8_t> Image(std::int32_t number) const {
    std::vector<std::uint8_t> image(kPageSize);
    EXPECT_TRUE(Page(number).SaveToFileImage(image.data()));
    return image;
  }
  void PutImage(std::int32_t number, const std::vector<std::uint8_t>& image) {
    TSlot& slot = Pages[static_cast<std::size_t>(number - 1)];
    slot.Page->Reset(kPageSize, kTextIndexKeys);
    slot.Unsound = !slot.Page->LoadFromFileImage(image.data());
  }
  // The pages as another process reads them from disk.
  std::unique_ptr<TMemoryParamsPages> Reopened() const {
    auto copy = std::make_unique<TMemoryParamsPages>();
    copy->First = First;
    copy->Pages.resize(Pages.size());
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(Pages.size()); ++n) copy->PutImage(n, Image(n));
    return copy;
  }
  // Appends a page of another kind: a B-tree leaf, or a parameters page
  // whose data area was never made.
  std::int32_t AddPage(std::uint8_t type, bool withData) {
    Pages.emplace_back();
    TIndexPageData& page = *Pages.back().Page;
    page.Reset(kPageSize, kTextIndexKeys);
    page.SetPageType(type);
    if (withData) page.ExpandToPageSize();
    return static_cast<std::int32_t>(Pages.size());
  }
  TIndexPageData& Page(std::int32_t number) { return *Pages.at(static_cast<std::size_t>(number - 1)).Page; }
  const TIndexPageData& Page(std::int32_t number) const {
    return *Pages.at(static_cast<std::size_t>(number - 1)).Page;
  }
  std::uint8_t* Area(std::int32_t number) { return Page(number).GetData(); }
  // The page numbers of the chain from the first page, by its links.
  std::vector<std::int32_t> Chain() const {
    std::vector<std::int32_t> chain;
    for (std::int32_t n = First; n != 0 && chain.size() <= Pages.size(); n = Page(n).GetNextPage()) {
      chain.push_back(n);
    }
    return chain;
  }
  // Everything pinned was released, once.
  bool PinsBalanced() const {
    if (ReleasedUnpinned) return false;
    for (const TSlot& slot : Pages)
      if (slot.Pins != 0) return false;
    return true;
  }

  std::int32_t First = 0;
  // Pages freed earlier and linked by a flush: NewPage takes the last.
  std::vector<std::int32_t> FreeChain;
  std::vector<std::int32_t> Freed;
  int PinCalls = 0;
  int NewPages = 0;
  // The pin call of this count (from 1) answers "start again", once.
  int RestartAtPin = 0;

 private:
  struct TSlot {
    std::unique_ptr<TIndexPageData> Page = std::make_unique<TIndexPageData>(kPageSize, kTextIndexKeys);
    bool Unsound = false;
    int Pins = 0;
  };
  std::vector<TSlot> Pages;
  bool ReleasedUnpinned = false;
};

TLocaleStringList MakeList(const std::vector<std::string>& words) {
  TLocaleStringList list;
  for (const std::string& word : words) list.Add(word);
  return list;
}

std::vector<std::string> ItemsOf(const TLocaleStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

TCharSet CharSetOf(const std::string& chars) {
  TCharSet set;
  for (char c : chars) set.Include(static_cast<std::uint8_t>(c));
  return set;
}


// Runs the action and answers the engine error it raised.
ETarnEngineError Raised(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error raised";
  return ETarnEngineError({}, "");
}

// Distinct words of the given length: a letter, a serial number, then fill.
std::string Word(int serial, std::size_t length, char fill = 'x') {
  std::string word = "W" + std::to_string(100000 + serial);
  word.resize(length, fill);
  return word.substr(0, length);
}

std::vector<std::string> ManyWords(int count) {
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) words.push_back(Word(i, 7 + static_cast<std::size_t>(i * 37 % 240)));
  return words;
}

// Parameters written to a fresh set of pages.
struct TWrittenParams {
  TLocaleStringList StopWords;
  TCharSet Spaces = CharSetOf(" ,.;");
  TCharSet Includes = CharSetOf("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  TMemoryParamsPages Pages;

  explicit TWrittenParams(const std::vector<std::string>& words, TLocaleId locale = 0) : StopWords(MakeList(words)) {
    TTextIndexParams params;
    params.Set(locale, &StopWords, Spaces, Includes);
    params.Write(Pages);
  }
};

void ExpectParams(const TTextIndexParams& params, const std::vector<std::string>& words, const TCharSet& spaces,
                  const TCharSet& includes) {
  EXPECT_EQ(ItemsOf(params.GetStopWords()), words);
  EXPECT_TRUE(params.GetSpaceChars() == spaces);
  EXPECT_TRUE(params.GetIncludeChars() == includes);
}

// ---- Defaults and the stored form ---------------------------------------------------

TEST(TextIndexParams, ATableWithoutParametersPagesHasTheEngineDefaults) {
  TMemoryParamsPages pages;
  TTextIndexParams params;
  params.Load(pages, 0);
  EXPECT_TRUE(params.IsLoaded());
  EXPECT_FALSE(params.IsChanged());

  TCharSet spaces = CharSetOf("*+,-./:;<=>\\`");
  for (int c = 1; c <= 32; ++c) spaces.Include(static_cast<std::uint8_t>(c));
  TCharSet includes = CharSetOf("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
  for (int c = 128; c <= 254; ++c) includes.Include(static_cast<std::uint8_t>(c));
  ExpectParams(params,
               {"A",  "AN", "AND", "BE",   "FOR", "HOW", "IN",  "IS",   "IT",   "OF",    "ON",
                "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"},
               spaces, includes);
  EXPECT_EQ(pages.GetPageCount(), 0u);
  EXPECT_EQ(pages.PinCalls, 0);
}

TEST(TextIndexParams, TheStoredBytesFollowThePageFormat) {
  struct TCase {
    std::vector<std::string> Words;
    std::vector<std::uint8_t> WordBytes;  // after the count
  };
  const TCase cases[] = {
      // Sorted, case ignored: "And" before "of".
      {{"of", "And"}, {3, 0, 0, 0, 'A', 'n', 'd', 2, 0, 0, 0, 'o', 'f'}},
      // No stop words: the count 0 and the two sets.
      {{}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Words.size());
    TMemoryParamsPages pages;
    TTextIndexParams params;
    const TLocaleStringList words = MakeList(c.Words);
    params.Set(0, &words, CharSetOf(" ,"), CharSetOf("abc"));
    params.Write(pages);
    EXPECT_FALSE(params.IsChanged());
    ASSERT_EQ(pages.GetFirstPage(), 1);
    ASSERT_EQ(pages.GetPageCount(), 1u);

    std::vector<std::uint8_t> expected = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // type, count, prior, next, size
    const auto count = static_cast<std::uint8_t>(c.Words.size());
    expected.insert(expected.end(), {count, 0, 0, 0});
    expected.insert(expected.end(), c.WordBytes.begin(), c.WordBytes.end());
    std::vector<std::uint8_t> spaces(32), includes(32);
    spaces[4] = 0x01;    // ' ' = 32
    spaces[5] = 0x10;    // ',' = 44
    includes[12] = 0x0E;  // 'a' .. 'c' = 97 .. 99
    expected.insert(expected.end(), {32, 0, 0, 0});
    expected.insert(expected.end(), spaces.begin(), spaces.end());
    expected.insert(expected.end(), {32, 0, 0, 0});
    expected.insert(expected.end(), includes.begin(), includes.end());
    expected.resize(kPageSize, 0);
    EXPECT_EQ(pages.Image(1), expected);
  }
}

// Where the items of a chain lie, read by the format's own rule: every
// length field with its page and offset.
struct TLengthField {
  enum TKind { Count, WordLength, SetLength } Kind;
  std::int32_t Page;
  std::uint32_t Offset;
};

std::vector<TLengthField> LengthFields(TMemoryParamsPages& pages) {
  std::vector<TLengthField> fields;
  std::int32_t page = pages.GetFirstPage();
  std::uint32_t offset = 0;
  auto take = [&](std::uint32_t size) {
    if (offset + size > kUsable) {
      page = pages.Page(page).GetNextPage();
      offset = 0;
    }
    const std::uint32_t at = offset;
    offset += size;
    return at;
  };
  auto field = [&](TLengthField::TKind kind) {
    const std::uint32_t at = take(4);
    fields.push_back({kind, page, at});
    return ReadI32LE(pages.Area(page) + at);
  };
  const std::int32_t count = field(TLengthField::Count);
  for (std::int32_t i = 0; i < count; ++i) take(static_cast<std::uint32_t>(field(TLengthField::WordLength)));
  for (int set = 0; set < 2; ++set) take(static_cast<std::uint32_t>(field(TLengthField::SetLength)));
  return fields;
}

std::vector<std::uint8_t> BytesOf(std::int32_t length, const std::string& text) {
  std::vector<std::uint8_t> bytes(4 + text.size());
  WriteI32LE(bytes.data(), length);
  std::memcpy(bytes.data() + 4, text.data(), text.size());
  return bytes;
}

TEST(TextIndexParams, AnItemThatDoesNotFitStartsTheNextPage) {
  const TCharSet spaces = CharSetOf(" ,.;");
  struct TCase {
    const char* Name;
    std::vector<std::string> Words;
    std::uint32_t UsedOnPage1;              // bytes of page 1's data area in use
    std::vector<std::uint8_t> Page2Start;  // what page 2 starts with
  };
  const TCase cases[] = {
      // 4 + 4 x (4 + 247) = 1008: the next length would end at 1012.
      {"length",
       {std::string(247, 'A'), std::string(247, 'B'), std::string(247, 'C'), std::string(247, 'D'), "ZZZ"},
       1008,
       BytesOf(3, "ZZZ")},
      // 4 + 3 x (4 + 255) = 781: the length fits, its 255 characters do not.
      {"word",
       {std::string(255, 'A'), std::string(255, 'B'), std::string(255, 'C'), std::string(255, 'D'), "ZZZ"},
       785,
       std::vector<std::uint8_t>(255, 'D')},
      // 4 + 3 x 259 + 4 + 212 = 997: the space set's length fits, the set does not.
      {"set",
       {std::string(255, 'A'), std::string(255, 'B'), std::string(255, 'C'), std::string(212, 'D')},
       1001,
       std::vector<std::uint8_t>(spaces.Bits.begin(), spaces.Bits.end())},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWrittenParams written(c.Words);
    ASSERT_TRUE(written.Spaces == spaces);
    ASSERT_EQ(written.Pages.Chain(), (std::vector<std::int32_t>{1, 2}));
    const std::uint8_t* page1 = written.Pages.Area(1);
    EXPECT_TRUE(std::all_of(page1 + c.UsedOnPage1, page1 + kUsable, [](std::uint8_t b) { return b == 0; }));
    const std::uint8_t* page2 = written.Pages.Area(2);
    EXPECT_EQ(std::vector<std::uint8_t>(page2, page2 + c.Page2Start.size()), c.Page2Start);

    TTextIndexParams read;
    read.Load(*written.Pages.Reopened(), 0);
    ExpectParams(read, c.Words, written.Spaces, written.Includes);
  }
}

TEST(TextIndexParams, ManyStopWordsRoundTripOverAChainOfPages) {
  std::vector<std::string> words = ManyWords(400);
  // Longer than the format holds: kept by its first 255 characters.
  words.push_back("Z" + std::string(299, 'q'));
  TWrittenParams written(words, 0x0407);
  const std::vector<std::int32_t> chain = written.Pages.Chain();
  EXPECT_GT(chain.size(), 40u);
  EXPECT_EQ(chain.size(), written.Pages.GetPageCount());
  for (std::int32_t n : chain) EXPECT_EQ(written.Pages.Page(n).GetPageType(), pt::Parameters);
  EXPECT_TRUE(written.Pages.PinsBalanced());

  auto reopened = written.Pages.Reopened();
  TTextIndexParams read;
  read.Load(*reopened, 0x0407);
  words.back().resize(255);
  std::sort(words.begin(), words.end());  // ASCII letters and digits: the locale's order too
  ExpectParams(read, words, written.Spaces, written.Includes);
  EXPECT_TRUE(reopened->PinsBalanced());
}

// ---- The chain follows the parameters -----------------------------------------------

TEST(TextIndexParams, TheChainGrowsAndShrinksWithTheParameters) {
  TWrittenParams written(ManyWords(300));
  TMemoryParamsPages& pages = written.Pages;
  const std::vector<std::int32_t> long_chain = pages.Chain();
  ASSERT_GT(long_chain.size(), 3u);

  // The same size again: the chain keeps its pages.
  TTextIndexParams params;
  std::vector<std::string> other = ManyWords(300);
  for (std::string& w : other) w[0] = 'V';
  TLocaleStringList otherList = MakeList(other);
  params.Set(0, &otherList, written.Spaces, written.Includes);
  params.Write(pages);
  EXPECT_EQ(pages.Chain(), long_chain);
  EXPECT_EQ(pages.NewPages, static_cast<int>(long_chain.size()));  // from the first write only
  EXPECT_TRUE(pages.Freed.empty());

  // Two words: the first page stays, the others are given back in chain order.
  const TLocaleStringList two = MakeList({"of", "the"});
  params.Set(0, &two, written.Spaces, written.Includes);
  params.Write(pages);
  EXPECT_EQ(pages.Chain(), (std::vector<std::int32_t>{long_chain.front()}));
  EXPECT_EQ(pages.Freed, std::vector<std::int32_t>(long_chain.begin() + 1, long_chain.end()));
  EXPECT_EQ(pages.Page(long_chain.front()).GetNextPage(), 0);
  EXPECT_TRUE(pages.PinsBalanced());
  TTextIndexParams shrunk;
  shrunk.Load(*pages.Reopened(), 0);
  ExpectParams(shrunk, {"of", "the"}, written.Spaces, written.Includes);

  // Once a flush has linked them, growing takes the freed pages again.
  pages.FreeChain = pages.Freed;
  pages.Freed.clear();
  const std::uint32_t fileSize = pages.GetPageCount();
  params.Set(0, &otherList, written.Spaces, written.Includes);
  params.Write(pages);
  EXPECT_EQ(pages.GetPageCount(), fileSize);
  EXPECT_EQ(pages.Chain().size(), long_chain.size());
  TTextIndexParams grown;
  grown.Load(*pages.Reopened(), 0);
  EXPECT_EQ(ItemsOf(grown.GetStopWords()), ItemsOf(params.GetStopWords()));
}

TEST(TextIndexParams, WritingLeavesAloneWhatCannotBeAPageOfTheChain) {
  const TCharSet spaces = CharSetOf(" ");
  const TCharSet includes = CharSetOf("abcdefghijklmnopqrstuvwxyz");
  const std::vector<std::string> words = ManyWords(60);
  const TLocaleStringList list = MakeList(words);

  {
    SCOPED_TRACE("the first page is a B-tree leaf");
    TMemoryParamsPages pages;
    const std::int32_t leaf = pages.AddPage(pt::Leaf, false);
    pages.First = leaf;
    const std::vector<std::uint8_t> before = pages.Image(leaf);
    TTextIndexParams params;
    params.Set(0, &list, spaces, includes);
    params.Write(pages);
    EXPECT_EQ(pages.Image(leaf), before);
    EXPECT_NE(pages.First, leaf);
    EXPECT_TRUE(pages.Freed.empty());
    TTextIndexParams read;
    read.Load(*pages.Reopened(), 0);
    EXPECT_EQ(ItemsOf(read.GetStopWords()).size(), words.size());
  }
  {
    SCOPED_TRACE("the old chain loops");
    TWrittenParams written(ManyWords(20));
    TMemoryParamsPages& pages = written.Pages;
    const std::vector<std::int32_t> old = pages.Chain();
    ASSERT_GE(old.size(), 2u);
    pages.Page(old.back()).SetNextPage(old.front());
    TTextIndexParams params;
    params.Set(0, &list, spaces, includes);
    params.Write(pages);
    const std::vector<std::int32_t> chain = pages.Chain();
    EXPECT_TRUE(std::equal(old.begin(), old.end(), chain.begin()));
    EXPECT_GT(chain.size(), old.size());
    EXPECT_TRUE(pages.Freed.empty());
    TTextIndexParams read;
    read.Load(*pages.Reopened(), 0);
    EXPECT_EQ(ItemsOf(read.GetStopWords()).size(), words.size());
  }
  {
    SCOPED_TRACE("the surplus runs out of the file");
    TWrittenParams written(words);
    TMemoryParamsPages& pages = written.Pages;
    const std::vector<std::int32_t> old = pages.Chain();
    ASSERT_GE(old.size(), 3u);
    pages.Page(old.back()).SetNextPage(999);
    TTextIndexParams params;
    const TLocaleStringList one = MakeList({"the"});
    params.Set(0, &one, spaces, includes);
    params.Write(pages);
    EXPECT_EQ(pages.Freed, std::vector<std::int32_t>(old.begin() + 1, old.end()));
    EXPECT_TRUE(pages.PinsBalanced());
  }
}

// ---- Stop words under a locale --------------------------------------------------------

TEST(TextIndexParams, StopWordsAreSortedUnderTheLocaleWithDuplicatesIgnored) {
  const std::vector<std::string> given = {"zebra", "\xC4pfel", "apple", "APPLE", "Zebra"};
  const TCharSet none;
  TTextIndexParams bytes;
  const TLocaleStringList list = MakeList(given);
  bytes.Set(0, &list, none, none);
  // Upper-cased bytes: 0xC4 sorts after Z.
  EXPECT_EQ(ItemsOf(bytes.GetStopWords()), (std::vector<std::string>{"apple", "zebra", "\xC4pfel"}));

  TWrittenParams written(given, 0x0407);
  TTextIndexParams german;
  german.Load(*written.Pages.Reopened(), 0x0407);
  EXPECT_EQ(ItemsOf(german.GetStopWords()), (std::vector<std::string>{"\xC4pfel", "apple", "zebra"}));
  EXPECT_TRUE(german.IsStopWord("ZEBRA"));
  EXPECT_TRUE(german.IsStopWord("\xE4PFEL"));  // the small a-umlaut
  EXPECT_FALSE(german.IsStopWord("zebras"));
  TTextIndexParams asBytes;
  asBytes.Load(*written.Pages.Reopened(), 0);
  EXPECT_EQ(ItemsOf(asBytes.GetStopWords()), (std::vector<std::string>{"apple", "zebra", "\xC4pfel"}));

  // A file that holds a word twice, in two cases, reads as one.
  TWrittenParams twice({"THE", "WHO"});
  std::memcpy(twice.Pages.Area(1) + 4 + 7 + 4, "the", 3);
  TTextIndexParams read;
  read.Load(*twice.Pages.Reopened(), 0);
  EXPECT_EQ(ItemsOf(read.GetStopWords()), (std::vector<std::string>{"THE"}));
}

// ---- Loading, setting and closing ----------------------------------------------------

TEST(TextIndexParams, CloseForgetsTheParametersAndSetCountsThemLoaded) {
  TWrittenParams written({"first"});
  TMemoryParamsPages& pages = written.Pages;
  TTextIndexParams params;
  params.Load(pages, 0);
  EXPECT_EQ(ItemsOf(params.GetStopWords()), (std::vector<std::string>{"first"}));

  // Another cursor replaces them; this one keeps what it loaded until it
  // closes.
  TTextIndexParams other;
  const TLocaleStringList second = MakeList({"second"});
  other.Set(0, &second, written.Spaces, written.Includes);
  other.Write(pages);
  const int pins = pages.PinCalls;
  params.Load(pages, 0);
  EXPECT_EQ(pages.PinCalls, pins);
  EXPECT_EQ(ItemsOf(params.GetStopWords()), (std::vector<std::string>{"first"}));

  params.Reset();
  EXPECT_FALSE(params.IsLoaded());
  EXPECT_EQ(params.GetStopWords().Count(), 0);
  params.Load(pages, 0);
  EXPECT_EQ(ItemsOf(params.GetStopWords()), (std::vector<std::string>{"second"}));

  // Set parameters are loaded: nothing is read over them, not even a chain
  // that would not read.
  TTextIndexParams set;
  set.Set(0, &second, written.Spaces, written.Includes);
  EXPECT_TRUE(set.IsLoaded());
  EXPECT_TRUE(set.IsChanged());
  pages.First = -1;
  set.Load(pages, 0);
  EXPECT_EQ(ItemsOf(set.GetStopWords()), (std::vector<std::string>{"second"}));
  // Closing without a write drops the change.
  set.Reset();
  EXPECT_FALSE(set.IsChanged());
}

TEST(TextIndexParams, ARestartReadsTheChainAgainFromTheHeader) {
  TWrittenParams written(ManyWords(40));
  auto pages = written.Pages.Reopened();
  ASSERT_GE(pages->Chain().size(), 3u);
  pages->RestartAtPin = 2;  // when the walk reaches the second page
  TTextIndexParams params;
  params.Load(*pages, 0);
  ExpectParams(params, ManyWords(40), written.Spaces, written.Includes);
  EXPECT_EQ(pages->PinCalls, static_cast<int>(pages->Chain().size()) + 1);
  EXPECT_TRUE(pages->PinsBalanced());
}

// ---- Damaged chains -----------------------------------------------------------------------

// Reads the pages, expecting 8965 and parameters left empty and unloaded.
void ExpectCorrupt(TMemoryParamsPages& pages) {
  TTextIndexParams params;
  EXPECT_STREQ(Raised([&] { params.Load(pages, 0); }).what(), kCorruptMessage);
  EXPECT_FALSE(params.IsLoaded());
  EXPECT_EQ(params.GetStopWords().Count(), 0);
  EXPECT_TRUE(params.GetSpaceChars() == TCharSet());
  EXPECT_TRUE(pages.PinsBalanced());
}

TEST(TextIndexParams, EveryBadLengthFieldRaisesTheCorruptionError) {
  TWrittenParams written(ManyWords(30));
  const std::vector<TLengthField> fields = LengthFields(written.Pages);
  ASSERT_GT(written.Pages.Chain().size(), 2u);
  ASSERT_EQ(fields.size(), 30u + 3u);
  for (const TLengthField& field : fields) {
    std::vector<std::int32_t> bad;
    switch (field.Kind) {
      case TLengthField::Count:
        bad = {-1, INT32_MIN, INT32_MAX, 1000000};
        break;
      case TLengthField::WordLength:
        bad = {-1, 256, 1012, INT32_MAX};
        break;
      case TLengthField::SetLength:
        bad = {0, 31, 33, -32, 256};
        break;
    }
    for (std::int32_t value : bad) {
      SCOPED_TRACE(::testing::Message() << "page " << field.Page << " offset " << field.Offset << " value " << value);
      auto pages = written.Pages.Reopened();
      WriteI32LE(pages->Area(field.Page) + field.Offset, value);
      ExpectCorrupt(*pages);
      // A count the file cannot hold is refused before any word is read.
      if (field.Kind == TLengthField::Count) {
        EXPECT_EQ(pages->PinCalls, 1);
      }
    }
  }
}

// Damage that reads as parameters unless the reader holds to the format:
// each page may be met once, and a word has at most 255 characters.
TEST(TextIndexParams, ChainsThatWouldReadAsParametersAreStillDamaged) {
  {
    SCOPED_TRACE("a word of 256 characters");
    TMemoryParamsPages pages;
    pages.First = pages.AddPage(pt::Parameters, true);
    std::uint8_t* area = pages.Area(1);
    WriteI32LE(area, 1);
    WriteI32LE(area + 4, 256);
    std::memset(area + 8, 'w', 256);
    WriteI32LE(area + 264, 32);
    WriteI32LE(area + 300, 32);
    ExpectCorrupt(pages);
  }
  {
    SCOPED_TRACE("a chain that loops back to its first page");
    // Page 1: the count 32, words of 28 and 32 characters, then words up to
    // its last byte; page 2: words up to 1 byte before its end, so that the
    // space set's length starts the next page. Led back to page 1 instead,
    // the count reads as that length, the first word as the space set, the
    // second word's length as the include set's and its characters as the
    // set.
    std::vector<std::size_t> lengths = {28, 32, 255, 255, 255, 158};
    lengths.resize(31, 35);
    lengths.push_back(31);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      std::string word = {static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26)};
      word.resize(lengths[i], 'x');
      words.push_back(word);
    }
    TWrittenParams written(words);
    ASSERT_EQ(written.Pages.Chain(), (std::vector<std::int32_t>{1, 2, 3}));
    ASSERT_EQ(ReadI32LE(written.Pages.Area(3)), 32);
    auto pages = written.Pages.Reopened();
    pages->Page(2).SetNextPage(1);
    ExpectCorrupt(*pages);
  }
}

TEST(TextIndexParams, BadLinksAndPagesRaiseTheCorruptionError) {
  TWrittenParams written(ManyWords(30));
  const std::vector<std::int32_t> chain = written.Pages.Chain();
  ASSERT_EQ(chain, (std::vector<std::int32_t>{1, 2, 3, 4}));
  struct TCase {
    const char* Name;
    std::function<void(TMemoryParamsPages&)> Damage;
  };
  const TCase cases[] = {
      {"first page past the file", [](TMemoryParamsPages& p) { p.First = 5; }},
      {"first page negative", [](TMemoryParamsPages& p) { p.First = -2; }},
      {"first page a leaf", [](TMemoryParamsPages& p) { p.First = p.AddPage(pt::Leaf, false); }},
      {"first page without data", [](TMemoryParamsPages& p) { p.First = p.AddPage(pt::Parameters, false); }},
      {"chain ends early", [](TMemoryParamsPages& p) { p.Page(3).SetNextPage(0); }},
      {"link past the file", [](TMemoryParamsPages& p) { p.Page(2).SetNextPage(5); }},
      {"link negative", [](TMemoryParamsPages& p) { p.Page(2).SetNextPage(-7); }},
      {"link back to the first page", [](TMemoryParamsPages& p) { p.Page(3).SetNextPage(1); }},
      {"page links to itself", [](TMemoryParamsPages& p) { p.Page(2).SetNextPage(2); }},
      {"link to a leaf", [](TMemoryParamsPages& p) { p.Page(3).SetNextPage(p.AddPage(pt::Leaf, false)); }},
      {"link to a branch with data", [](TMemoryParamsPages& p) { p.Page(1).SetNextPage(p.AddPage(pt::Branch, true)); }},
      {"page image unsound", [](TMemoryParamsPages& p) {
         std::vector<std::uint8_t> image = p.Image(3);
         image[0] = 9;  // no page type
         p.PutImage(3, image);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto pages = written.Pages.Reopened();
    c.Damage(*pages);
    ExpectCorrupt(*pages);
  }
}

TEST(TextIndexParams, RandomDamageEndsInTheParametersOrTheCorruptionError) {
  TWrittenParams written(ManyWords(30));
  const std::uint32_t count = written.Pages.GetPageCount();
  std::mt19937 random(20261212);
  int corrupt = 0;
  for (int round = 0; round < 400; ++round) {
    auto pages = written.Pages.Reopened();
    for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
      const auto page = static_cast<std::int32_t>(1 + random() % count);
      std::vector<std::uint8_t> image = pages->Image(page);
      image[random() % image.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      pages->PutImage(page, image);
    }
    TTextIndexParams params;
    try {
      params.Load(*pages, 0);
    } catch (const ETarnEngineError& e) {
      ASSERT_EQ(e.ErrorCode, err::IndexBuffersCorrupt);
      ++corrupt;
    }
    ASSERT_TRUE(pages->PinsBalanced());
  }
  EXPECT_GT(corrupt, 0);
}

// ---- Splitting text into words ----------------------------------------------------------

class TextIndexSplitTest : public ::testing::Test {
 protected:
  TextIndexSplitTest() {
    const TLocaleStringList stopWords = MakeList({"the", "of"});
    Params.Set(0, &stopWords, CharSetOf(" |*"), CharSetOf("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-"));
  }

  // Each word with its count, in list order.
  std::vector<std::pair<std::string, std::uint32_t>> Split(const std::string& text, TTextSplitOptions options = {}) {
    TTextIndexWords words(0x0407);  // a leftover locale and word: both replaced
    words.Add("stale", 1);
    Params.SplitWords(Hooks, "customer", "notes", options, text, words);
    std::vector<std::pair<std::string, std::uint32_t>> items;
    for (int i = 0; i < words.Count(); ++i) items.emplace_back(words.Word(i), words.Occurrences(i));
    return items;
  }

  TEngineHooks Hooks;
  TTextIndexParams Params;
};

using TWordCounts = std::vector<std::pair<std::string, std::uint32_t>>;

TEST_F(TextIndexSplitTest, TheParametersDecideWhatAWordIs) {
  // '|' separates; '-' belongs to words; '.' and digits are neither, so
  // they vanish inside a word.
  EXPECT_EQ(Split("well-known|fact e.g. 4x4"),
            (TWordCounts{{"eg", 1}, {"fact", 1}, {"well-known", 1}, {"x", 1}}));
  // Case is kept as first met and ignored when counting.
  EXPECT_EQ(Split("Fact fact FACT"), (TWordCounts{{"Fact", 3}}));
}

TEST_F(TextIndexSplitTest, StopWordsStayInTheListForTheCallerToSkip) {
  EXPECT_EQ(Split("The cat of the hat"), (TWordCounts{{"cat", 1}, {"hat", 1}, {"of", 1}, {"The", 2}}));
  EXPECT_TRUE(Params.IsStopWord("The"));
  EXPECT_TRUE(Params.IsStopWord("OF"));
  EXPECT_FALSE(Params.IsStopWord("cat"));
  EXPECT_FALSE(Params.IsStopWord("them"));
}

TEST_F(TextIndexSplitTest, AWildcardStaysOnItsWordOnlyWhenIncluded) {
  EXPECT_EQ(Split("cust* order", {.IncludeWildcards = true}), (TWordCounts{{"cust*", 1}, {"order", 1}}));
  // Otherwise '*' is one of this table's space characters.
  EXPECT_EQ(Split("cust* order"), (TWordCounts{{"cust", 1}, {"order", 1}}));
  EXPECT_EQ(Split("cu*st", {.IncludeWildcards = false}), (TWordCounts{{"cu", 1}, {"st", 1}}));
}

TEST_F(TextIndexSplitTest, TheTextFilterSeesStoredValuesOnly) {
  std::vector<std::string> seen;
  Hooks.SetOnTextIndexFilter([&](const std::string& table, const std::string& field, std::string& text) {
    seen.push_back(table + "." + field + ":" + text);
    text = "replaced words";
  });
  EXPECT_EQ(Split("given text"), (TWordCounts{{"replaced", 1}, {"words", 1}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"customer.notes:given text"}));
  EXPECT_EQ(Split("given text", {.IncludeWildcards = true, .FilterText = false}),
            (TWordCounts{{"given", 1}, {"text", 1}}));
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(TextIndexSplitTest, ParametersMustBeLoadedFirst) {
  TTextIndexParams unloaded;
  TTextIndexWords words;
  EXPECT_THROW(unloaded.SplitWords(Hooks, "t", "f", {}, "some text", words), std::logic_error);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

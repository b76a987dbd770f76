// The full-text index as the cursor keeps it: the keys record writes leave
// in index 31, the words of memo buffers, the rebuild and check of a stored
// record, and TEXTSEARCH and TEXTOCCURS over single values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/KeyEncoders.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/IndexFilePageStore.h"
#include "engine/cursor/TableCreate.h"
#include "engine/cursor/TextIndexKeys.h"
#include "engine/cursor/TextParamsFileStore.h"
#include "engine/storage/BlobBuffer.h"
#include "engine/storage/BlobChain.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;

using TKeys = std::vector<std::string>;

constexpr std::int16_t kTitle = 1;
constexpr std::int16_t kNotes = 2;
constexpr std::int16_t kMemo = 4;

TCharSet CharSetOf(const std::string& chars) {
  TCharSet set;
  for (char c : chars) set.Include(static_cast<std::uint8_t>(c));
  return set;
}

// Title String(80), Notes String(512), Code Integer (the unique primary
// index), Memo a memo BLOB; the text index on Title, Notes and Memo. Spaces
// are blanks and punctuation; words are letters and digits, so a hyphen is
// neither and joins the parts of a word.
TTableStructure Articles() {
  TTableStructure structure;
  structure.Fields = {MakeField(kTitle, "Title", dt::String, 80, 0), MakeField(kNotes, "Notes", dt::String, 512, 0),
                      MakeField(3, "Code", dt::Integer, 0, 0), MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo)};
  TIndexDescriptor primary;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = 3;
  primary.Unique = true;
  structure.Indexes = {primary};
  structure.TextIndex.KeyFields = {kTitle, kNotes, kMemo};
  return structure;
}

TTextIndexSettings ArticleWords(std::vector<std::string> stopWords = {"the", "of", "and"}) {
  TTextIndexSettings settings;
  settings.StopWords = std::move(stopWords);
  settings.SpaceChars = CharSetOf(" \t\r\n.,;:!?");
  settings.IncludeChars = CharSetOf("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  return settings;
}

class CursorTextIndexTest : public ::testing::Test {
 protected:
  explicit CursorTextIndexTest(const TTextIndexSettings& settings = ArticleWords()) : Shop(Dir.Path().string()) {
    TTableStructure structure = Articles();
    CreateTableFiles(*Shop.folder, "t", {.IndexPageSize = 1024}, structure, settings, {});
    Table = &Shop.OpenTable();
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open({.NaturalOrderOnOpen = true});
    Record.assign(Cursor->GetRecordSize(), 0);
  }
  ~CursorTextIndexTest() override {
    Cursor.reset();
    if (TableHeld) Shop.folder->CloseTable(*Table, false, false, false, false);
  }

  // The table from here on open for the cursor alone.
  void ReopenExclusive() {
    Cursor->Close();
    Shop.folder->CloseTable(*Table, false, false, false, false);
    TableHeld = false;
    Cursor->Open({.Exclusive = true, .NaturalOrderOnOpen = true});
    Table = &Cursor->GetTable();
  }

  const TFieldDescriptor& Field(std::int16_t number) const { return *Table->GetFieldDefByNumber(number); }

  std::vector<std::uint8_t> Image(std::int32_t code, const std::string& title, const std::string& notes = {}) const {
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    PutText(image, kTitle, title);
    PutText(image, kNotes, notes);
    const TFieldDescriptor& field = Field(3);
    image[field.Offset] = 1;
    WriteI32LE(image.data() + field.Offset + 1, code);
    return image;
  }
  void PutText(std::vector<std::uint8_t>& image, std::int16_t number, const std::string& text) const {
    const TFieldDescriptor& field = Field(number);
    std::memset(image.data() + field.Offset, 0, field.PhysicalSize + 1u);
    if (text.empty()) return;
    image[field.Offset] = 1;
    std::memcpy(image.data() + field.Offset + 1, text.data(), std::min<std::size_t>(text.size(), field.Size));
  }

  // The new record's number.
  std::int32_t Append(std::int32_t code, const std::string& title, const std::string& notes = {}) {
    auto image = Image(code, title, notes);
    Cursor->AppendRecord(image.data());
    return ReadI32LE(image.data() + 1);
  }

  // Stands the cursor on record number and starts an edit of it.
  void Edit(std::int32_t number) {
    std::vector<std::uint8_t> bookmark(4);
    WriteI32LE(bookmark.data(), number);
    ASSERT_TRUE(Cursor->SetToBookmark(bookmark, false));
    ASSERT_EQ(Cursor->GetCurrentRecord(Record.data()), ReadOK);
    ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
  }

  // Every entry of an index by its key and record number, sorted; the keys
  // of the text index as "field:WORD/RecordID@record number".
  TKeys Keys(std::uint8_t number) {
    const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return Table->GetFieldDef(n); };
    const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(number, Table->GetIndexDef(number), field, 0);
    TIndexFilePageStore store(Table->Standard().Index, number, nullptr);
    TBTreeSearch search(store, keys);
    TKeys entries;
    TCursorPosition position;
    if (search.MoveToFirst(position).Found) {
      do {
        entries.push_back(Describe(number, position.GetCurrentKey(), keys.GetKeyLength()) + "@" +
                          std::to_string(position.GetCurrentRecordNumber()));
      } while (search.StepNext(position).Moved);
    }
    EXPECT_TRUE(search.VerifyIndex({.KeyCount = static_cast<std::int64_t>(entries.size())})) << int(number);
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  TKeys TextKeys() { return Keys(TextIndexNumber); }

  static std::string Describe(std::uint8_t number, const std::uint8_t* key, std::size_t length) {
    if (number != TextIndexNumber) return std::string(reinterpret_cast<const char*>(key), length);
    EXPECT_EQ(key[0], 1);
    const int field = key[1] << 8 | key[2];
    const std::string word(reinterpret_cast<const char*>(key + 3), strnlen(reinterpret_cast<const char*>(key + 3), 61));
    std::uint8_t id[4];
    std::memcpy(id, key + 64, 4);
    id[0] ^= 0x80;
    const std::int32_t recordID = static_cast<std::int32_t>(id[0] << 24 | id[1] << 16 | id[2] << 8 | id[3]);
    return std::to_string(field) + ":" + word + "/" + std::to_string(recordID);
  }

  // A memo buffer of the test, as the cursor's BLOB access leaves one.
  TBlobBuffer Memo(const std::string& loaded, const std::string& now, bool modified = true) {
    TBlobBuffer buffer(Cursor.get());
    buffer.Field = &Field(kMemo);
    buffer.SavedData.assign(loaded.begin(), loaded.end());
    buffer.Data.assign(now.begin(), now.end());
    buffer.Modified = modified;
    return buffer;
  }

  TempDir Dir;
  testing::TCursorShop Shop;
  TDataTable* Table = nullptr;
  bool TableHeld = true;
  std::unique_ptr<TDataCursor> Cursor;
  std::vector<std::uint8_t> Record;
};

// ---- What a record write leaves in the index -------------------------------------------

TEST_F(CursorTextIndexTest, EachDistinctWordOfEachFieldGetsOneKey) {
  EXPECT_TRUE(Cursor->HasTextIndex());
  EXPECT_TRUE(Cursor->IsTextIndexField(kNotes));
  EXPECT_TRUE(Cursor->IsTextIndexField(kMemo));
  EXPECT_FALSE(Cursor->IsTextIndexField(3));
  ASSERT_EQ(Append(1, "Garden Tools", "tools for the garden, and a rake"), 1);
  ASSERT_EQ(Append(2, "", "rake"), 2);
  EXPECT_EQ(TextKeys(), (TKeys{"1:GARDEN/1@1", "1:TOOLS/1@1", "2:A/1@1", "2:FOR/1@1", "2:GARDEN/1@1", "2:RAKE/1@1",
                               "2:RAKE/2@2", "2:TOOLS/1@1"}));
}

TEST_F(CursorTextIndexTest, AWordOf70CharactersKeysByItsFirst60) {
  std::string word(70, 'q');
  word[59] = 'z';  // the last character a key holds
  word[60] = 'y';
  const std::string value = "short " + word;
  Append(1, "", value);
  Append(2, "", "short " + word.substr(0, 59));
  std::string expected(60, 'Q');
  expected[59] = 'Z';
  EXPECT_EQ(TextKeys(), (TKeys{"2:" + expected.substr(0, 59) + "/2@2", "2:" + expected + "/1@1", "2:SHORT/1@1",
                               "2:SHORT/2@2"}));
  // The value and the search are cut alike: the whole word, its first 60
  // characters or any longer part of it find the value; 59 do not.
  for (const std::string& search : {word, word.substr(0, 60), word.substr(0, 65)}) {
    SCOPED_TRACE(search.size());
    EXPECT_TRUE(Cursor->TextSearch(kNotes, "Notes", value, search));
    EXPECT_EQ(Cursor->TextOccurs(kNotes, "Notes", value + " " + word, search), 2);
  }
  EXPECT_FALSE(Cursor->TextSearch(kNotes, "Notes", value, word.substr(0, 59)));
  EXPECT_EQ(Cursor->TextOccurs(kNotes, "Notes", value, word.substr(0, 59)), 0);
  EXPECT_EQ(Cursor->TextOccurs(kNotes, "Notes", value, word.substr(0, 59) + "*"), 1);

  // Through the index, as a filter finds its records.
  const auto found = [&](const std::string& search) {
    TFilter& filter = Cursor->AddFilter({.FilterText = "TEXTSEARCH('" + search + "' IN Notes)"});
    Cursor->ActivateFilter(&filter);
    std::vector<std::int32_t> numbers;
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(Record.data()) == ReadOK) numbers.push_back(Cursor->GetRecordNumber());
    Cursor->DropFilter(&filter);
    return numbers;
  };
  EXPECT_EQ(found(word), std::vector<std::int32_t>{1});
  EXPECT_EQ(found(word.substr(0, 60)), std::vector<std::int32_t>{1});
  EXPECT_EQ(found(word.substr(0, 59)), std::vector<std::int32_t>{2});
  EXPECT_EQ(found(word.substr(0, 59) + "*"), (std::vector<std::int32_t>{1, 2}));
}

// An earlier version of the engine kept 61 characters of a word in its
// key, with no terminating zero. Verify finds such keys do not match the
// records' words; repair writes them anew; nothing else changes.
TEST_F(CursorTextIndexTest, KeysOfWordsCutAt61CharactersAreReportedAndRewrittenByRepair) {
  std::string word(70, 'w');
  word[60] = 'x';
  Append(1, "long words", word + " and " + word.substr(0, 61));
  Append(2, "short", "plain words");
  const TKeys sound = TextKeys();
  // The first record's long word as the earlier version keyed it.
  Table->AcquireWriteLock();
  {
    TTextIndexKeys keys(Table->Standard().Index, nullptr, 0);
    TKeyBuffer key;
    keys.BuildKey(kNotes, word, 1, key.data());
    ASSERT_TRUE(keys.DeleteIfPresent(key.data()));
    std::string upper(61, 'W');
    upper[60] = 'X';
    std::memcpy(key.data() + 3, upper.data(), 61);
    keys.Insert(key.data(), 1);
    keys.Keep();
  }
  Table->FlushBuffers(false, false, true, false, false);
  Table->ReleaseWriteLock();
  EXPECT_NE(TextKeys(), sound);
  Cursor->Close();
  Shop.folder->CloseTable(*Table, false, false, false, false);
  TableHeld = false;

  const auto run = [&](bool verifyOnly) {
    TDataCursor repair(*Shop.folder);
    repair.SetTableName("T");
    std::vector<std::string> lines;
    repair.SetLogCallback(&lines, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
    const bool sound = repair.RepairTable(verifyOnly, false);
    // The start and end lines aside.
    return std::make_pair(sound, std::vector<std::string>(lines.begin() + 1, lines.end() - 1));
  };
  const auto verify = run(true);
  EXPECT_FALSE(verify.first);
  EXPECT_EQ(verify.second, std::vector<std::string>{"Indexes do not match record data and are invalid"});
  const auto repair = run(false);
  EXPECT_FALSE(repair.first);
  EXPECT_EQ(repair.second, (std::vector<std::string>{
                               "Indexes do not match record data and are invalid, starting to fix indexes",
                               "Invalid indexes fixed"}));
  const auto again = run(true);
  EXPECT_TRUE(again.first);
  EXPECT_EQ(again.second, std::vector<std::string>{});

  Cursor->Open({.NaturalOrderOnOpen = true});
  Table = &Cursor->GetTable();
  EXPECT_EQ(TextKeys(), sound);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 2);
  std::vector<std::string> notes;
  Cursor->SetToBegin();
  while (Cursor->GetNextRecord(Record.data()) == ReadOK) {
    notes.emplace_back(reinterpret_cast<const char*>(Record.data() + Field(kNotes).Offset + 1));
  }
  EXPECT_EQ(notes, (std::vector<std::string>{word + " and " + word.substr(0, 61), "plain words"}));
}

TEST_F(CursorTextIndexTest, StopWordsGetNoKeysAndAreSkippedInSearches) {
  Append(1, "The Art of War");
  EXPECT_EQ(TextKeys(), (TKeys{"1:ART/1@1", "1:WAR/1@1"}));
  const std::string value = "The Art of War";
  EXPECT_TRUE(Cursor->TextSearch(kTitle, "Title", value, "the war"));
  // Stop words alone match every value, even one without them.
  EXPECT_TRUE(Cursor->TextSearch(kTitle, "Title", "peace", "THE of"));
  EXPECT_TRUE(Cursor->TextSearch(kTitle, "Title", "peace", ""));
  EXPECT_FALSE(Cursor->TextSearch(kTitle, "Title", value, "the peace"));
  EXPECT_EQ(Cursor->TextOccurs(kTitle, "Title", "the art of the war of the art", "the art"), 2);
  // A value's stop words are none of its words, for a prefix either: the
  // index holds no key that a search through it could find.
  EXPECT_FALSE(Cursor->TextSearch(kTitle, "Title", value, "th*"));
  EXPECT_EQ(Cursor->TextOccurs(kTitle, "Title", value, "th*"), 0);
  EXPECT_TRUE(Cursor->TextSearch(kTitle, "Title", "the thin theory", "th*"));
  EXPECT_EQ(Cursor->TextOccurs(kTitle, "Title", "The thin theory of the thing", "TH*"), 3);
  EXPECT_EQ(Cursor->TextOccurs(kTitle, "Title", "the of and", "*"), 0);
  EXPECT_EQ(Cursor->TextOccurs(kTitle, "Title", value, "the of"), 0);
}

TEST_F(CursorTextIndexTest, CapitalsAndSmallLettersAreOneWord) {
  Append(1, "Apple apple APPLE");
  EXPECT_EQ(TextKeys(), (TKeys{"1:APPLE/1@1"}));
  EXPECT_TRUE(Cursor->TextSearch(kTitle, "Title", "Apple apple APPLE", "aPPle"));
  EXPECT_EQ(Cursor->TextOccurs(kTitle, "Title", "Apple apple APPLE", "APPLE"), 3);
  EXPECT_EQ(Cursor->TextOccurs(kTitle, "Title", "Apple apple APPLE", "apple apple"), 3);
}

TEST_F(CursorTextIndexTest, AWordEndingInAStarMatchesEveryWordItBegins) {
  const std::string value = "Databases hold data. Datastores: data, DATA and a date";
  struct TCase {
    std::string Search;
    bool Found;
    std::int64_t Occurs;
  };
  const TCase cases[] = {
      {"data*", true, 5},          // databases, data x3, datastores
      {"data", true, 3},           // the word itself only
      {"datab*", true, 1},         //
      {"dat*", true, 6},           // and date
      {"datu*", false, 0},         //
      {"hold data*", true, 6},     // each search word adds its own
      {"data* missing", false, 5}, // every search word must be found
      {"*", true, 8},              // any word of the value but the stop word
      {"the*", false, 0},          // a prefix is no stop word
      {"an*", false, 0},           // nor does it find one: "and" has no key
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Cursor->TextSearch(kNotes, "Notes", value, c.Search), c.Found) << c.Search;
    EXPECT_EQ(Cursor->TextOccurs(kNotes, "Notes", value, c.Search), c.Occurs) << c.Search;
  }
  EXPECT_TRUE(Cursor->TextSearch(kNotes, "Notes", value, "*"));
  EXPECT_FALSE(Cursor->TextSearch(kNotes, "Notes", "", "*"));
}

TEST_F(CursorTextIndexTest, AHyphenThatIsNeitherSpaceNorWordCharacterJoinsTheParts) {
  Append(1, "a well-known fact");
  EXPECT_EQ(TextKeys(), (TKeys{"1:A/1@1", "1:FACT/1@1", "1:WELLKNOWN/1@1"}));
  EXPECT_TRUE(Cursor->TextSearch(kTitle, "Title", "a well-known fact", "wellknown"));
  EXPECT_TRUE(Cursor->TextSearch(kTitle, "Title", "a well-known fact", "well-known"));
  EXPECT_FALSE(Cursor->TextSearch(kTitle, "Title", "a well-known fact", "well"));
}

TEST_F(CursorTextIndexTest, TheHooksDecideWhatAValueHolds) {
  std::vector<std::string> asked;
  Shop.engine.SetOnTextIndexTokenFilter(
      [&](const std::string& table, const std::string& field, const std::string& word, bool& include) {
        asked.push_back(table + "." + field + ":" + word);
        include = word != "secret";
      });
  Append(1, "secret plan");
  EXPECT_EQ(TextKeys(), (TKeys{"1:PLAN/1@1"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"T.Title:secret", "T.Title:plan"}));
  // A rejected word is found in no value, and a search for it alone has no
  // words: it matches.
  EXPECT_FALSE(Cursor->TextSearch(kTitle, "Title", "secret plan", "plan secretly"));
  EXPECT_TRUE(Cursor->TextSearch(kTitle, "Title", "secret plan", "plan secret"));
  EXPECT_EQ(Cursor->TextOccurs(kTitle, "Title", "secret secret plan", "secret* plan"), 1);
  Shop.engine.SetOnTextIndexTokenFilter({});

  // The text hook replaces stored values, never the search text; when it
  // fails the value is used as it is.
  Shop.engine.SetOnTextIndexFilter([](const std::string&, const std::string&, std::string& text) {
    if (text.find("boom") != std::string::npos) throw std::runtime_error("filter failed");
    text = "rewritten " + text;
  });
  Append(2, "boom box");
  Append(3, "draft");
  EXPECT_EQ(TextKeys(), (TKeys{"1:BOOM/2@2", "1:BOX/2@2", "1:DRAFT/3@3", "1:PLAN/1@1", "1:REWRITTEN/3@3"}));
  EXPECT_TRUE(Cursor->TextSearch(kTitle, "Title", "draft", "rewritten"));
  EXPECT_FALSE(Cursor->TextSearch(kTitle, "Title", "boom", "rewritten"));
  Shop.engine.SetOnTextIndexFilter({});
}

TEST_F(CursorTextIndexTest, SplittingTakesTheTableParametersButNotTheTextHook) {
  Shop.engine.SetOnTextIndexFilter([](const std::string&, const std::string&, std::string& text) { text = "x"; });
  TTextIndexWords words;
  Cursor->SplitTextIndexWords("Notes", true, "Cust* cust-omer, the CUST*", words);
  ASSERT_EQ(words.Count(), 3);
  EXPECT_EQ(words.Word(0), "Cust*");
  EXPECT_EQ(words.Occurrences(0), 2u);
  EXPECT_EQ(words.Word(1), "customer");
  EXPECT_EQ(words.Word(2), "the");
  Cursor->SplitTextIndexWords("Notes", false, "Cust*", words);
  ASSERT_EQ(words.Count(), 1);
  EXPECT_EQ(words.Word(0), "Cust");
  Shop.engine.SetOnTextIndexFilter({});
}

TEST_F(CursorTextIndexTest, AChangeTouchesOnlyTheWordsThatChanged) {
  const std::int32_t number = Append(1, "red green", "blue");
  ReopenExclusive();
  ASSERT_FALSE(Table->GetIndexHeader().Changed);
  Edit(number);
  auto image = Image(1, "red yellow green", "");
  Cursor->ModifyRecord(image.data());
  EXPECT_EQ(TextKeys(), (TKeys{"1:GREEN/1@1", "1:RED/1@1", "1:YELLOW/1@1"}));
  // Only words changed, no other key: the index file's header is to be
  // written all the same.
  EXPECT_TRUE(Table->GetIndexHeader().Changed);

  // Words in both texts keep their keys: here the untouched ones still
  // point at the record number they were given.
  Table->AcquireWriteLock();
  EXPECT_TRUE(Cursor->UpdateWords(kTitle, "Title", 7, 1, 1, "red yellow green", "red orange green"));
  EXPECT_EQ(TextKeys(), (TKeys{"1:GREEN/1@1", "1:ORANGE/1@7", "1:RED/1@1"}));
  EXPECT_FALSE(Cursor->UpdateWords(kTitle, "Title", 7, 1, 1, "red orange green", "Green RED orange the"));
  // A new RecordID moves every word.
  EXPECT_TRUE(Cursor->UpdateWords(kTitle, "Title", 8, 1, 5, "red orange green", "red orange"));
  EXPECT_EQ(TextKeys(), (TKeys{"1:ORANGE/5@8", "1:RED/5@8"}));
  Table->ReleaseWriteLock();
}

TEST_F(CursorTextIndexTest, OneChangedMemoWordDeletesOneKeyAndInsertsOne) {
  Table->AcquireWriteLock();
  const TBlobBuffer added = Memo("", "alpha beta gamma");
  const TBlobBuffer unchanged = Memo("", "never written", false);
  const TBlobBuffer* buffers[] = {&added, &unchanged};
  Cursor->AddMemoWords(Field(kMemo), 1, 1, buffers);
  EXPECT_EQ(TextKeys(), (TKeys{"4:ALPHA/1@1", "4:BETA/1@1", "4:GAMMA/1@1"}));

  const TBlobBuffer edited = Memo("alpha beta gamma", "alpha delta gamma");
  const TBlobBuffer* changed[] = {&edited};
  EXPECT_TRUE(Cursor->UpdateMemoWords(Field(kMemo), 9, 1, 1, changed));
  EXPECT_EQ(TextKeys(), (TKeys{"4:ALPHA/1@1", "4:DELTA/1@9", "4:GAMMA/1@1"}));

  const TBlobBuffer emptied = Memo("alpha delta gamma", "");
  const TBlobBuffer* deleted[] = {&emptied};
  Cursor->DeleteMemoWords(Field(kMemo), 1, deleted);
  EXPECT_EQ(TextKeys(), TKeys{});
  Table->ReleaseWriteLock();
}

// The same through record writes: the memo is written through an open
// buffer of the record the cursor stores.
TEST_F(CursorTextIndexTest, MemoWordsFollowTheRecordWrites) {
  const auto setMemo = [this](std::vector<std::uint8_t>& image, const std::string& text) {
    Cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite});
    Cursor->TruncateBlob(kMemo, image, 0);
    Cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(text.size()),
                    reinterpret_cast<const std::uint8_t*>(text.data()));
  };
  auto image = Image(1, "");
  setMemo(image, "alpha beta gamma");
  Cursor->AppendRecord(image.data());
  const std::int32_t number = ReadI32LE(image.data() + 1);
  ASSERT_EQ(number, 1);
  EXPECT_EQ(TextKeys(), (TKeys{"4:ALPHA/1@1", "4:BETA/1@1", "4:GAMMA/1@1"}));

  Edit(number);
  setMemo(Record, "alpha delta gamma");
  Cursor->ModifyRecord(Record.data());
  EXPECT_EQ(TextKeys(), (TKeys{"4:ALPHA/1@1", "4:DELTA/1@1", "4:GAMMA/1@1"}));
  // A change that leaves the memo alone leaves its words alone.
  Edit(number);
  PutText(Record, kTitle, "titled");
  Cursor->ModifyRecord(Record.data());
  EXPECT_EQ(TextKeys(), (TKeys{"1:TITLED/1@1", "4:ALPHA/1@1", "4:DELTA/1@1", "4:GAMMA/1@1"}));

  Edit(number);
  Cursor->DeleteRecord(Record.data());
  EXPECT_EQ(TextKeys(), TKeys{});
}

TEST_F(CursorTextIndexTest, ADeletedRecordTakesItsWordsWithIt) {
  const std::int32_t first = Append(1, "shared words", "one");
  Append(2, "shared", "two");
  Edit(first);
  Cursor->DeleteRecord(Record.data());
  EXPECT_EQ(TextKeys(), (TKeys{"1:SHARED/2@2", "2:TWO/2@2"}));
  // A word that was never indexed is passed over.
  Table->AcquireWriteLock();
  Cursor->DeleteWords(kNotes, "Notes", 2, "two unknown");
  Table->ReleaseWriteLock();
  EXPECT_EQ(TextKeys(), (TKeys{"1:SHARED/2@2"}));
}

// ---- A failing write leaves no word behind ----------------------------------------------------

// The text index's root points outside the file: the words fail, after the
// record's other keys went in (append, change) or out (delete). A shared
// table drops what the failed write left in the cache (the damage, made in
// the cache, goes with it); an exclusive one must take its changes back.
TEST_F(CursorTextIndexTest, WritesWhoseWordsFailLeaveEveryIndexAsItWas) {
  const std::int32_t number = Append(1, "kept title", "kept notes");
  for (const bool exclusive : {false, true}) {
    if (exclusive) ReopenExclusive();
    const TKeys primary = Keys(0);
    const TKeys words = TextKeys();
    const std::int32_t root = Table->GetIndexRoot(TextIndexNumber);
    const auto damaged = [&](const std::function<void()>& write) {
      Table->SetIndexRoot(TextIndexNumber, 1000000);
      const TEngineErrorCode code = ErrorCodeOf(write);
      Table->SetIndexRoot(TextIndexNumber, root);
      return code;
    };

    auto image = Image(2, "new");
    EXPECT_EQ(damaged([&] { Cursor->AppendRecord(image.data()); }), err::IndexBuffersCorrupt) << exclusive;
    Edit(number);
    image = Image(3, "changed");
    EXPECT_EQ(damaged([&] { Cursor->ModifyRecord(image.data()); }), err::IndexBuffersCorrupt) << exclusive;
    EXPECT_EQ(damaged([&] { Cursor->DeleteRecord(Record.data()); }), err::IndexBuffersCorrupt) << exclusive;
    Cursor->CancelRecord();

    EXPECT_EQ(Cursor->GetTableRecordCount(), 1) << exclusive;
    EXPECT_EQ(Keys(0), primary) << exclusive;
    EXPECT_EQ(TextKeys(), words) << exclusive;
    Table->FlushBuffers(false, false, false, false, false);
    EXPECT_EQ(Keys(0), primary) << exclusive;
    EXPECT_EQ(TextKeys(), words) << exclusive;
  }
}

// The failure comes once many words are in: the leaf of the text index is
// full and the page a split needs is refused (the free chain's head is a
// live page).
TEST_F(CursorTextIndexTest, AnAppendFailingAfterItsFirstWordsTakesThemBack) {
  Append(1, "first");
  const TKeys primary = Keys(0);
  const TKeys words = TextKeys();
  std::string notes;
  for (int i = 0; i < 100; ++i) {
    notes += static_cast<char>('a' + i % 26);
    notes += static_cast<char>('a' + i / 26);
    notes += "w ";
  }
  const std::int32_t freeHead = Table->GetIndexHeader().FreePageHead;
  Table->SetFreePageNumber(Table->GetIndexRoot(0));
  auto image = Image(2, "second", notes);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AppendRecord(image.data()); }), err::IndexBuffersCorrupt);
  Table->SetFreePageNumber(freeHead);
  EXPECT_EQ(Keys(0), primary);
  EXPECT_EQ(TextKeys(), words);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 1);
  // With the chain sound again the same append goes through (once the
  // flush has given the failed append's slot back).
  Table->FlushBuffers(false, false, false, false, false);
  Cursor->AppendRecord(image.data());
  EXPECT_EQ(TextKeys().size(), words.size() + 101);
}

// ---- Rebuilding and checking a stored record --------------------------------------------------

TEST_F(CursorTextIndexTest, ARebuildReadsMemosFromTheBlobFile) {
  const std::int32_t number = Append(1, "title words");
  // The record as stored with a memo written to the BLOB file.
  auto image = Image(1, "title words");
  WriteI32LE(image.data() + RecordIDOffset, 1);
  const TFieldDescriptor& memo = Field(kMemo);
  const std::string text = "memo holds these words";
  Table->AcquireWriteLock();
  TBlobFileStore blobs(Table->Standard().Blob);
  const std::vector<std::uint8_t> stored(text.begin(), text.end());
  image[memo.Offset] = 1;
  WriteI32LE(image.data() + memo.Offset + 1, WriteBlobValue(blobs, 0, 5, stored));
  WriteI32LE(image.data() + memo.Offset + 5, 5);
  EXPECT_FALSE(Cursor->CheckRecordWords(image, number));
  // Without a changed memo buffer only the title's words go.
  Cursor->DeleteRecordWords(image);
  EXPECT_EQ(TextKeys(), TKeys{});

  Cursor->IndexRecordWords(image, number);
  EXPECT_EQ(TextKeys(), (TKeys{"1:TITLE/1@1", "1:WORDS/1@1", "4:HOLDS/1@1", "4:MEMO/1@1", "4:THESE/1@1",
                               "4:WORDS/1@1"}));
  EXPECT_TRUE(Cursor->CheckRecordWords(image, number));
  EXPECT_TRUE(Cursor->CheckWords(kMemo, "Memo", number, 1, text));
  EXPECT_FALSE(Cursor->CheckWords(kMemo, "Memo", number + 1, 1, text));
  Cursor->DeleteWords(kMemo, "Memo", 1, "these");
  EXPECT_FALSE(Cursor->CheckRecordWords(image, number));

  // A memo reference that names no chain of the file is damage.
  WriteI32LE(image.data() + memo.Offset + 1, 1000);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->IndexRecordWords(image, number); }), err::BlobBuffersCorrupt);
  Table->ReleaseWriteLock();
}

// ---- The parameters --------------------------------------------------------------------------

class CursorTextIndexParamsTest : public CursorTextIndexTest {
 protected:
  static std::vector<std::string> ManyStopWords() {
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i) words.push_back("stop" + std::to_string(1000 + i));
    return words;
  }
  CursorTextIndexParamsTest() : CursorTextIndexTest(ArticleWords(ManyStopWords())) {}
};

TEST_F(CursorTextIndexParamsTest, ParametersOverAChainOfPagesAreReadBackWhole) {
  // 300 stop words take several pages of 1,024 bytes.
  EXPECT_EQ(Cursor->GetTextIndexParams().GetStopWords().Count(), 300);
  Append(1, "stop1000 stop1299 go");
  EXPECT_EQ(TextKeys(), (TKeys{"1:GO/1@1"}));

  // Closing forgets them: what the table holds by the next open counts.
  Cursor->Close();
  Table->AcquireWriteLock();
  TTextIndexParams params;
  params.Set(0, nullptr, CharSetOf(" "), CharSetOf("abcdefghijklmnopqrstuvwxyz0123456789"));
  TTextParamsFileStore store(Table->Standard().Index, nullptr);
  params.Write(store);
  Table->FlushBuffers(false, false, true, false, false);
  Table->ReleaseWriteLock();
  Cursor->Open({.NaturalOrderOnOpen = true});
  EXPECT_EQ(Cursor->GetTextIndexParams().GetStopWords().Count(), 0);
  Append(2, "stop1000");
  EXPECT_EQ(TextKeys(), (TKeys{"1:GO/1@1", "1:STOP1000/2@2"}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// The upgrade of tables written in the older file formats, from fixtures
// laid out byte by byte, and the header of a closed older table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/FormatSettings.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/TableFileFormat.h"
#include "support/EngineErrorCode.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"
#include "tests/engine/cursor/LegacyTableFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::LegacyBytes;
using testing::LegacyI32;
using testing::LegacyI64;
using testing::LegacyText;
using testing::TCursorShop;
using testing::TLegacyTableFixture;
using Bytes = std::vector<std::uint8_t>;
using TFileSet = std::map<std::string, Bytes>;

// Fields of the standard fixture, by position.
constexpr std::int32_t kName = 1, kPrice = 2, kQty = 3, kNotes = 4, kSeq = 5;

// The letters repeat every 26 bytes, so a block that is lost, swapped or copied to the wrong place
// shows up when the whole note is compared. With 1200 bytes and blocks of about 500, the note
// cannot fit in fewer than three.
Bytes LongNote() {
  Bytes note(1200);
  for (std::size_t i = 0; i < note.size(); ++i) note[i] = static_cast<std::uint8_t>('a' + i % 26);
  return note;
}

// A price as the version stores it: a legacy number up to version 4, the
// stored BCD form after.
Bytes Price(std::uint8_t version, std::int64_t legacy, TCurrency value) {
  // The two amounts passed in must be the same price written in two ways. In the pairs used here
  // the last digit of the legacy number counts the decimals: 123452 is 12345 with 2 decimals,
  // 123.45, which as a TCurrency in ten-thousandths is 1234500. In the same way -52 is -0.05, or
  // -500.
  if (version <= 4) return LegacyI64(legacy);
  TStoredBCD bcd;
  CurrToStoredBCD(2, bcd, value);
  Bytes bytes(StoredBCDSize);
  bcd.StoreTo(bytes.data());
  return bytes;
}

// Name String(20), Price BCD(2), Qty Integer (the unique primary index),
// Notes memo, Seq auto-increment; records 1, 2 and 4 live (2 with a note
// of three blocks at the new size), 3 deleted and the head of the chain.
TLegacyTableFixture StandardTable(std::uint8_t version) {
  // Tests take this table and overwrite single members before calling Write, so the header
  // counters, the free chain and the records have to be kept in step by hand. A test that replaces
  // the records with live ones only must also set FreeRecordHead to 0.
  TLegacyTableFixture t(version);
  t.Fields = {{"Name", dt::String, st::None, 20},
              {"Price", dt::BCD, st::None, 0, 2},
              {"Qty", dt::Integer},
              {"Notes", dt::Blob, st::Memo},
              {"Seq", dt::Integer, st::AutoInc}};
  // The unnamed index is the primary one and comes first; ByName follows as the only secondary
  // index. The damage tests depend on this order when they work out where the second index entry
  // lies.
  t.Indexes = {{"", {kQty}, true}, {"ByName", {kName}}};
  t.LastAutoIncValue = 4;
  t.BlobVersion = 40;
  t.FreeRecordHead = 3;
  // Only records 1 and 2 carry a BLOB stamp, 11 and 12. Record 4 has no price, note or Seq, so one
  // table covers both filled and null values, and the upgrade has a missing auto-increment value
  // to deal with.
  t.Records = {
      {false, 0, 1, {LegacyText("Alpha", 20), Price(version, 123452, 1234500), LegacyI32(10), LegacyBytes("short note"), LegacyI32(1)}, {11}},
      {false, 0, 2, {LegacyText("Beta", 20), Price(version, -52, -500), LegacyI32(20), LongNote(), LegacyI32(2)}, {12}},
      {true, 0, 3, {}, {}},
      {false, 0, 4, {LegacyText("Gamma", 20), std::nullopt, LegacyI32(30), std::nullopt, std::nullopt}, {}},
  };
  return t;
}

// A file that cannot be opened gives an empty vector, the same as a file of no bytes. Binary mode
// keeps line-end translation from altering the bytes that the comparisons depend on.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class TableUpgradeTest : public ::testing::Test {
 protected:
  // Every file of the folder but the engine's lock file.
  TFileSet Files() const {
    // The map is ordered by name, so two snapshots compare equal whatever order the folder is
    // listed in. A directory counts by its presence alone, with empty contents, and what lies
    // inside it is not looked at.
    TFileSet files;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
      if (entry.path().extension() == ".lck") continue;
      files[entry.path().filename().string()] = entry.is_directory() ? Bytes{} : ReadFile(entry.path());
    }
    return files;
  }

  // Upgrades table T, collecting the log lines.
  void Upgrade(TCursorShop& shop) {
    // The cursor lives only for this call, so checks made afterwards go through a new cursor and
    // see what the files hold. The second argument is true here, where the log is collected; the
    // progress test passes true as the first instead. Lines are appended to Log, so a test that
    // upgrades in a loop must clear it each time.
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("T");
    cursor.SetLogCallback(nullptr, [this](void*, const std::string& line) { Log.push_back(line); });
    cursor.UpgradeTable(false, true);
  }

  // Compares whole lines. The started and completed lines end in a time and are therefore tested
  // by their prefix instead.
  bool Logged(const std::string& line) const { return std::find(Log.begin(), Log.end(), line) != Log.end(); }

  TempDir Dir;
  std::vector<std::string> Log;
};

// The value of a memo field of the cursor's current record, read whole.
std::string NoteOf(TDataCursor& cursor, Bytes& record) {
  // OpenBlob comes first because its result sizes the buffer. GetBlob must then return exactly
  // that many bytes, or a short read would leave zeros at the end of the text, and FreeBlob ends
  // the access to the value.
  const std::uint32_t size = cursor.OpenBlob(kNotes, record);
  std::string text(size, '\0');
  EXPECT_EQ(cursor.GetBlob(kNotes, record, 0, static_cast<std::int32_t>(size), reinterpret_cast<std::uint8_t*>(text.data())),
            size);
  cursor.FreeBlob(kNotes, record);
  return text;
}

TEST_F(TableUpgradeTest, EveryOlderVersionComesOutWithItsRecordsAndBlobsWhole) {
  // Encryption is tried with version 3 only; all versions from 0 to 5 run without it.
  struct TCase {
    std::uint8_t Version;
    bool Encrypted;
  };
  for (const TCase c : {TCase{0, false}, TCase{1, false}, TCase{2, false}, TCase{3, false}, TCase{3, true},
                        TCase{4, false}, TCase{5, false}}) {
    SCOPED_TRACE(::testing::Message() << "version " << int{c.Version} << (c.Encrypted ? " encrypted" : ""));
    // All cases share one folder. Files kept by the previous case, such as t.dup, would otherwise
    // spoil the count of six files below.
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) std::filesystem::remove(entry.path());
    Log.clear();
    TLegacyTableFixture fixture = StandardTable(c.Version);
    fixture.Encrypted = c.Encrypted;
    fixture.Password = "Secret";
    // Counters behind the values the records hold: neither a RecordID nor
    // a BLOB stamp may be handed out again.
    fixture.LastAutoIncValue = 2;
    // The records carry stamps up to 12, so a counter of 5 makes the upgrade work out the highest
    // stamp itself instead of copying the header's value.
    fixture.BlobVersion = 5;
    fixture.Write(Dir.Path(), "t");
    const TFileSet before = Files();

    TCursorShop shop(Dir.Path().string());
    if (c.Encrypted) shop.session->AddPassword("Secret");
    Upgrade(shop);

    const TFileSet after = Files();
    // The upgrade keeps each old file byte for byte under a new extension. Three kept files and
    // three new ones make the six counted below.
    EXPECT_EQ(after.at("t.dup"), before.at("t.dat"));
    EXPECT_EQ(after.at("t.iup"), before.at("t.idx"));
    EXPECT_EQ(after.at("t.bup"), before.at("t.blb"));
    EXPECT_EQ(after.size(), 6u) << "no temporary file is left";

    const std::string latest = " upgraded to latest table version 4.00";
    // rfind with position 0 can only match at the start of the line, so this is a test for a
    // prefix and the time after it is left open.
    EXPECT_EQ(Log.front().rfind("Upgrade of table T to version 4.00 started at ", 0), 0u) << Log.front();
    // The 4 records are slots, the deleted one included, while the header below counts 3 live
    // records. The 4 blocks are one for the short note and three for the long one.
    for (const std::string& line : {"Field definitions of T" + latest, "4 records of T" + latest,
                                    "Index definitions of T" + latest, "BLOB header of T" + latest,
                                    "4 BLOB blocks of T" + latest}) {
      EXPECT_TRUE(Logged(line)) << line;
    }
    EXPECT_EQ(Log.back().rfind("Upgrade of table T to version 4.00 completed at ", 0), 0u) << Log.back();

    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("T");
    const TDataHeader header = cursor.ReadTableHeader();
    EXPECT_EQ(header.Version, TableFormatVersion);
    EXPECT_EQ(header.RecordCount, 3);
    // Four slots exist, so the next new slot is number 5, even though slot 3 is free and will be
    // used before it.
    EXPECT_EQ(header.NextRecordNumber, 5);
    EXPECT_EQ(header.LastRecordID, 4);
    // Up to version 3 the notes are given new stamps, 1 and 2, and the counter ends at 4. From
    // version 4 the stored stamps 11 and 12 are kept, and the counter rises from the fixture's 5
    // to 12, the highest in use.
    EXPECT_EQ(header.BlobVersion, c.Version <= 3 ? 4 : 12);
    EXPECT_EQ(header.BlobBlockSize, 504) << "500 rounded up to a multiple of 8";
    EXPECT_EQ(header.IndexPageSize, 4096);
    EXPECT_EQ(header.RecordSize % 8, 0);
    EXPECT_EQ(header.Description, "Older table");
    EXPECT_EQ(header.Encrypted, c.Encrypted);

    // The primary index (Qty) is filled and orders the records.
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    Bytes record(cursor.GetRecordSize());
    const std::vector<std::string> names = {"Alpha", "Beta", "Gamma"};
    const std::vector<std::int32_t> quantities = {10, 20, 30};
    // Two prices for three records, because Gamma's price is null; the loop indexes prices and
    // stamps only while i is below 2.
    const std::vector<TCurrency> prices = {1234500, -500};
    const std::vector<std::int32_t> stamps = c.Version <= 3 ? std::vector<std::int32_t>{1, 2} : std::vector<std::int32_t>{11, 12};
    std::size_t i = 0;
    for (cursor.SetToBegin(); cursor.GetNextRecord(record.data()) == ReadOK; ++i) {
      // Stops the test if the upgrade yields a fourth record, before the index runs past the
      // vectors.
      ASSERT_LT(i, names.size());
      // Cleared for each record, so that the name ends at a zero byte when it is read as a C
      // string. The 64 bytes are more than the widest value read into it, the 20-character name.
      Bytes value(64, 0);
      // GetFieldValue answers true for a null field, so false means that a value was there and has
      // been copied out.
      ASSERT_FALSE(cursor.GetFieldValue(kName, record, value.data()));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), names[i]);
      ASSERT_FALSE(cursor.GetFieldValue(kQty, record, value.data()));
      EXPECT_EQ(ReadI32LE(value.data()), quantities[i]);
      // Without a buffer the call only tells whether the field is null. This holds for Gamma too,
      // whose Seq was null in the old file, so the upgrade must have given it a value.
      EXPECT_FALSE(cursor.GetFieldValue(kSeq, record)) << "auto-increment values are present";
      if (i < 2) {
        ASSERT_FALSE(cursor.GetFieldValue(kPrice, record, value.data()));
        TStoredBCD bcd;
        bcd.LoadFrom(value.data());
        EXPECT_EQ(StoredBCDToCurr(bcd), prices[i]);
        const Bytes longNote = LongNote();
        EXPECT_EQ(NoteOf(cursor, record), i == 0 ? "short note" : std::string(longNote.begin(), longNote.end()));
        EXPECT_EQ(cursor.GetBlobVersionStamp(kNotes, record), stamps[i]);
      } else {
        EXPECT_TRUE(cursor.GetFieldValue(kPrice, record));
        EXPECT_TRUE(cursor.GetFieldValue(kNotes, record));
      }
    }
    // Catches a walk that ends early; the check inside the loop only catches one that runs too
    // long.
    EXPECT_EQ(i, 3u);
    // The secondary index holds every record too.
    cursor.SetIndexName("ByName");
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
    // Alpha sorts first by name and has RecordID 1.
    EXPECT_EQ(ReadI32LE(record.data() + RecordIDOffset), 1);
    cursor.Close();

    // The deleted slot is the first a new record takes.
    cursor.Open();
    // Only Qty is set, since it is the key of the unique primary index; 40 does not clash with the
    // 10, 20 and 30 already there.
    Bytes fresh(cursor.GetRecordSize(), 0);
    cursor.SetFieldValue(kQty, fresh, false, false, LegacyI32(40).data());
    cursor.AppendRecord(fresh.data());
    // AppendRecord writes back into the buffer it was given, and the link part then names the slot
    // used: 3, the head of the free chain.
    EXPECT_EQ(ReadI32LE(fresh.data() + RecordLinkOffset), 3) << ::testing::PrintToString(Log);
    ASSERT_EQ(cursor.GetCurrentRecord(record.data()), ReadOK);
    // The slot is reused but its old RecordID 3 is not. The new ID follows LastRecordID, 4 + 1 =
    // 5.
    EXPECT_EQ(ReadI32LE(record.data() + RecordIDOffset), 5) << "no RecordID is handed out twice";
  }
}

TEST_F(TableUpgradeTest, AFieldWithAReservedNameIsRenamedAndSaysSo) {
  TLegacyTableFixture fixture = StandardTable(5);
  // Written in lower case to show that the reserved name RecordID is matched without regard to
  // case, and that the new name keeps the spelling of the old one behind the underscore.
  fixture.Fields[kName - 1].Name = "recordid";
  fixture.Write(Dir.Path(), "t");
  TCursorShop shop(Dir.Path().string());
  Upgrade(shop);
  EXPECT_TRUE(Logged("Field name 'recordid' is a reserved field name and has been changed to '_recordid'"));
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  EXPECT_EQ(cursor.GetFieldDesc(kName).FieldName, "_recordid");
  // No field may answer to the reserved name any more, in any spelling; -1 means not found.
  EXPECT_EQ(cursor.GetTableFieldNumber("RecordID"), -1);
}

TEST_F(TableUpgradeTest, VersionTwoStampsItsBlobValuesInRecordOrder) {
  TLegacyTableFixture fixture = StandardTable(2);
  // All three records are live, so the free chain has to be empty. The records also leave out
  // stamps and the last field, Seq.
  fixture.FreeRecordHead = 0;
  fixture.Records = {
      {false, 0, 1, {LegacyText("A", 20), std::nullopt, LegacyI32(1), LegacyBytes("one")}},
      {false, 0, 2, {LegacyText("B", 20), std::nullopt, LegacyI32(2), LegacyBytes("two")}},
      {false, 0, 3, {LegacyText("C", 20), std::nullopt, LegacyI32(3), LegacyBytes("three")}},
  };
  fixture.Write(Dir.Path(), "t");
  TCursorShop shop(Dir.Path().string());
  Upgrade(shop);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  // StandardTable sets the fixture's counter to 40, but the stamps are given out afresh as 1, 2
  // and 3, so the counter must be 3.
  EXPECT_EQ(cursor.ReadTableHeader().BlobVersion, 3) << "the counter stands at the highest stamp";
  // Reads the records in stored order, not through the primary index, since the order of the
  // stamps in the file is what is being tested.
  cursor.Open({.NaturalOrderOnOpen = true});
  Bytes record(cursor.GetRecordSize());
  std::vector<std::int32_t> stamps;
  for (cursor.SetToBegin(); cursor.GetNextRecord(record.data()) == ReadOK;) {
    stamps.push_back(cursor.GetBlobVersionStamp(kNotes, record));
  }
  EXPECT_EQ(stamps, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(TableUpgradeTest, OlderConstraintTextsTakeTheCurrentForm) {
  TLegacyTableFixture fixture = StandardTable(4);
  // Locale 0 writes dates as yyyy-mm-dd; "12/31/2099" is no date there.
  fixture.Fields.push_back({"Since", dt::Date, st::None, 0, 0, "DATE", "1990-1-2", "12/31/2099"});
  // Both texts already have the current form and must pass through unchanged. The new fields come
  // after the five standard ones, so Since is field 6 and Rate is field 7.
  fixture.Fields.push_back({"Rate", dt::Float, st::None, 0, 0, "1.5", "-2"});
  fixture.Write(Dir.Path(), "t");
  TCursorShop shop(Dir.Path().string());
  Upgrade(shop);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  const TFieldDescriptor& since = cursor.GetFieldDesc(6);
  EXPECT_EQ(since.DefaultValue, "CURRENT_DATE");
  // The date is read and written again with two-digit month and day, so 1990-1-2 becomes
  // 1990-01-02.
  EXPECT_EQ(since.MinValue, "1990-01-02");
  EXPECT_EQ(since.MaxValue, "") << "a text no conversion makes valid is removed";
  EXPECT_TRUE(Logged("Invalid maximum value for field Since in table header, error fixed")) << ::testing::PrintToString(Log);
  EXPECT_EQ(cursor.GetFieldDesc(7).DefaultValue, "1.5");
  EXPECT_EQ(cursor.GetFieldDesc(7).MinValue, "-2");
}

TEST(LegacyConstraintTextTest, EachTypeReadsWithTheGivenSettings) {
  // German settings swap the decimal sign and the date order, so the same text 25.12.2020 is a
  // date under one set of settings and not under the other.
  TFormatSettings german = TFormatSettings::UsEnglish();
  german.DecimalSeparator = ',';
  german.ShortDateFormat = "dd.MM.yyyy";
  const TFormatSettings us = TFormatSettings::UsEnglish();
  struct TCase {
    std::string Text;
    TEngineDataType Type;
    // Points at the two local settings above, which outlive the loop.
    const TFormatSettings* Settings;
    std::string Expected;
  };
  // Words are matched without regard to case and only for types they suit: NOW is converted for a
  // timestamp but stays as it is for a date. Text that cannot be read in the given settings comes
  // back unchanged, so dropping an invalid constraint, as the test above expects, is not done by
  // this function.
  for (const TCase& c : {TCase{"date", dt::Date, &us, "CURRENT_DATE"},
                         TCase{"12/25/2020", dt::Date, &us, "2020-12-25"},
                         TCase{"25.12.2020", dt::Date, &german, "2020-12-25"},
                         TCase{"25.12.2020", dt::Date, &us, "25.12.2020"},
                         TCase{"Time", dt::Time, &us, "CURRENT_TIME"},
                         TCase{"NOW", dt::Timestamp, &us, "CURRENT_TIMESTAMP"},
                         TCase{"DATE", dt::Timestamp, &us, "CURRENT_DATE"},
                         TCase{"TIME", dt::Timestamp, &us, "CURRENT_TIME"},
                         TCase{"NOW", dt::Date, &us, "NOW"},
                         TCase{"2,5", dt::Float, &german, "2.5"},
                         TCase{"12,345", dt::BCD, &german, "12.345"},
                         TCase{"abc", dt::Float, &us, "abc"},
                         TCase{"DATE", dt::String, &us, "DATE"},
                         TCase{"", dt::Date, &us, ""}}) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TDataCursor::ConvertLegacyConstraintText(c.Text, c.Type, *c.Settings), c.Expected);
  }
}

TEST_F(TableUpgradeTest, VersionFiveKeepsItsTextIndexAndParameters) {
  TLegacyTableFixture fixture = StandardTable(5);
  // Twenty words of 250 letters make 5000 bytes, more than one index page of 4096 holds, so the
  // parameters need a chain of pages and the upgrade has links to rewrite.
  fixture.TextIndexFields = {kName, kNotes};
  // Enough long stop words to fill two parameters pages.
  for (char c = 'a'; c < 'a' + 20; ++c) fixture.StopWords.push_back(std::string(250, c));
  fixture.Write(Dir.Path(), "t");
  TCursorShop shop(Dir.Path().string());
  Upgrade(shop);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  ASSERT_TRUE(cursor.HasTextIndex());
  EXPECT_TRUE(cursor.IsTextIndexField(kName));
  EXPECT_TRUE(cursor.IsTextIndexField(kNotes));
  const TLocaleStringList& words = cursor.GetTextIndexParams().GetStopWords();
  ASSERT_EQ(words.Count(), 20);
  // The first and last words show that the order and both ends of the list survived the page
  // break: the 20th letter from a is t.
  EXPECT_EQ(words.Strings(0), std::string(250, 'a'));
  EXPECT_EQ(words.Strings(19), std::string(250, 't'));
  cursor.Close();
  // The chain ran backwards through the old file; it now runs 1 -> 2.
  const Bytes index = ReadFile(Dir.Path() / "t.idx");
  // An assertion and not an expectation, because the reads below index up to the second page,
  // which ends at 25088 + 8192 = 33280.
  ASSERT_GE(index.size(), 25088u + 2 * 4096u);
  // Page 1 starts at byte 25088 and page 2 4096 bytes later. Both carry the same mark in their
  // first byte; the link at byte 7 is 2 in page 1 and 0 in page 2, which ends the chain.
  EXPECT_EQ(index[25088], 4);
  EXPECT_EQ(ReadI32LE(index.data() + 25088 + 7), 2);
  EXPECT_EQ(index[25088 + 4096], 4);
  EXPECT_EQ(ReadI32LE(index.data() + 25088 + 4096 + 7), 0);
}

TEST_F(TableUpgradeTest, ATableAtTheCurrentOrANewerVersionIsLeftAlone) {
  {
    // The inner block ends the session before the version byte is changed through a separate
    // stream.
    TCursorShop shop(Dir.Path().string());
    shop.Create();
  }
  struct TCase {
    std::uint8_t Version;
    std::string Line;
  };
  // Byte 6 is the current version, written over itself here, and 7 stands for a table from a newer
  // engine. Both cases work on the same files one after the other.
  for (const TCase& c : {TCase{6, "T is already at the highest table version of 4.00, upgrade aborted"},
                         TCase{7, "T is already at a higher table version then the current engine version, upgrade aborted"}}) {
    SCOPED_TRACE(c.Line);
    {
      // Opening for both input and output keeps the contents; output alone would empty the file.
      std::fstream file(Dir.Path() / "t.dat", std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(HeaderVersionOffset);
      file.put(static_cast<char>(c.Version));
    }
    const TFileSet before = Files();
    Log.clear();
    TCursorShop shop(Dir.Path().string());
    Upgrade(shop);
    // Exactly one line is expected, so not even the started line may be written before the version
    // is checked.
    EXPECT_EQ(Log, std::vector<std::string>{c.Line});
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(TableUpgradeTest, RefusedUpgradesTouchNoFile) {
  TLegacyTableFixture fixture = StandardTable(3);
  fixture.Encrypted = true;
  fixture.Password = "Secret";
  fixture.Write(Dir.Path(), "t");
  const TFileSet before = Files();
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  // No password has been added and no handler is set yet, so the engine has nowhere to get one.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.UpgradeTable(false, false); }), err::PasswordRequired);
  int asked = 0;
  // The first answer is wrong and the second right, and true asks the engine to try again.
  // Returning false from the third call on ends the asking, so an engine that did not accept the
  // right password would fail the test and not loop forever.
  shop.session->SetOnPassword([&](TDataSession& session) {
    session.AddPassword(++asked == 1 ? "Wrong" : "Secret");
    return asked < 3;
  });
  EXPECT_EQ(Files(), before);
  // The same cursor is used again after the refusal, so a failed attempt must leave it fit for
  // another.
  cursor.UpgradeTable(false, false);
  EXPECT_EQ(asked, 2) << "asked until the session holds the table's password";
  EXPECT_EQ(Files().at("t.dup"), before.at("t.dat"));
}

// A BLOB chain whose link leaves the file: the conversion fails after the
// data and index files were converted, and nothing of it stays.
TEST_F(TableUpgradeTest, ABlobFileThatFailsLeavesEveryOldFileInPlace) {
  TLegacyTableFixture fixture = StandardTable(4);
  fixture.Write(Dir.Path(), "t");
  {
    // Block 1 holds the short note; point its next link past the end.
    std::fstream file(Dir.Path() / "t.blb", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(512 + 4);
    // In version 4 a link is a byte offset: 512 + 99 * 500 = 50012, while the four blocks of this
    // file end near 2512.
    const Bytes link = LegacyI32(512 + 99 * 500);
    file.write(reinterpret_cast<const char*>(link.data()), 4);
    file.seekp(512 + 14);
    // The short note fits in one block, so its link would not have to be followed. A size of 1000
    // is more than a 500-byte block holds and forces the reader on to the broken link.
    const Bytes size = LegacyI32(1000);
    file.write(reinterpret_cast<const char*>(size.data()), 4);
  }
  const TFileSet before = Files();
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.UpgradeTable(false, false); }), err::InvalidFile);
  EXPECT_EQ(Files(), before);
}

// The old index file cannot go aside (a folder holds its upgrade name)
// after the data file went: the data file comes back and the new files go.
TEST_F(TableUpgradeTest, ASwapThatFailsPartWayPutsTheOldFilesBack) {
  StandardTable(4).Write(Dir.Path(), "t");
  // The inner directory keeps t.iup from being empty, as an empty directory could simply be
  // removed or replaced to make room.
  std::filesystem::create_directories(Dir.Path() / "t.iup" / "keep");
  const TFileSet before = Files();
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  // Only the failure matters here, so any code but 0 will do.
  EXPECT_NE(ErrorCodeOf([&] { cursor.UpgradeTable(false, false); }), 0);
  EXPECT_EQ(Files(), before);
  // The same cursor must still read the old header, which shows that the data file is back under
  // its own name.
  EXPECT_EQ(cursor.ReadTableHeader().Version, 4);
}

// Files kept by an earlier upgrade give way to the files this one keeps,
// and the folder holds nothing else afterwards.
TEST_F(TableUpgradeTest, OlderUpgradeFilesAreReplaced) {
  StandardTable(4).Write(Dir.Path(), "t");
  // Each temporary stream closes at the end of its statement, so the stale text is on file before
  // the snapshot below is taken.
  for (const char* name : {"t.dup", "t.iup", "t.bup"}) std::ofstream(Dir.Path() / name, std::ios::binary) << "stale";
  const TFileSet before = Files();
  TCursorShop shop(Dir.Path().string());
  Upgrade(shop);
  const TFileSet after = Files();
  EXPECT_EQ(after.at("t.dup"), before.at("t.dat"));
  EXPECT_EQ(after.at("t.iup"), before.at("t.idx"));
  EXPECT_EQ(after.at("t.bup"), before.at("t.blb"));
  EXPECT_EQ(after.size(), 6u);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  EXPECT_EQ(cursor.ReadTableHeader().Version, TableFormatVersion);
}

// An older table waiting for its upgrade beside a swap marker that is not
// one: its first step never reached the disk whole (zeros where its length
// did), or bytes no swap wrote. Nothing can have moved: the upgrade goes
// ahead, the marker removed or set aside, and the table comes out whole.
TEST_F(TableUpgradeTest, AnOlderTableBesideAMarkerThatIsNotOneIsUpgraded) {
  // The zeros are built by count, since a string made from a literal would stop at the first zero
  // byte. Each marker gets a fresh table, because the first round leaves an upgraded one behind.
  for (const std::string& marker : {std::string(41, '\0'), std::string("no marker at all, only some bytes")}) {
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) std::filesystem::remove(entry.path());
    StandardTable(5).Write(Dir.Path(), "t");
    std::ofstream(Dir.Path() / "t.swp", std::ios::binary) << marker;
    TCursorShop shop(Dir.Path().string());
    Upgrade(shop);
    // Only the marker's own name has to be free. The files are not counted here, as a marker that
    // was set aside may still be in the folder under another name.
    EXPECT_FALSE(std::filesystem::exists(Dir.Path() / "t.swp"));
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("T");
    EXPECT_EQ(cursor.ReadTableHeader().Version, TableFormatVersion);
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    // RepairTable runs on a closed cursor in both tests that call it, so the cursor that counted
    // the records is closed first.
    cursor.Close();
    EXPECT_TRUE(cursor.RepairTable(true, false));
  }
}

// The stub that claims the name of a swap's copy, left by a swap that a
// power cut stopped after the marker had forgotten it: the first upgrade
// takes its place, and the table comes out whole.
TEST_F(TableUpgradeTest, AStubASwapCutShortLeftDoesNotStopTheUpgrade) {
  StandardTable(5).Write(Dir.Path(), "t");
  // Writing an empty string still creates the file, with no bytes in it.
  std::ofstream(Dir.Path() / "t.swn", std::ios::binary) << "";
  TCursorShop shop(Dir.Path().string());
  Upgrade(shop);
  // The stub's name must be free afterwards: the upgrade has used it and left nothing under it.
  EXPECT_FALSE(std::filesystem::exists(Dir.Path() / "t.swn"));
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  EXPECT_EQ(cursor.ReadTableHeader().Version, TableFormatVersion);
  EXPECT_TRUE(cursor.RepairTable(true, false));
}

TEST_F(TableUpgradeTest, AClosedOlderTableAnswersItsHeaderWithoutChange) {
  StandardTable(3).Write(Dir.Path(), "t");
  const TFileSet before = Files();
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  const TDataHeader header = cursor.ReadTableHeader();
  EXPECT_EQ(header.IndexPageSize, 4096);
  // A closed older table reports 0 records although three are live; the count of 3 appears in the
  // header only after the upgrade.
  EXPECT_EQ(header.RecordCount, 0);
  EXPECT_EQ(header.Version, 3);
  EXPECT_EQ(header.FieldCount, 5);
  EXPECT_EQ(header.NextRecordNumber, 5);
  EXPECT_EQ(header.LastRecordID, 4);
  EXPECT_EQ(header.Description, "Older table");
  // Reading the header must neither start an upgrade nor write to any of the three files.
  EXPECT_EQ(Files(), before);
}

TEST_F(TableUpgradeTest, AClosedEncryptedOlderTableNeedsItsStoredPassword) {
  TLegacyTableFixture fixture = StandardTable(3);
  fixture.Encrypted = true;
  fixture.Password = "Secret";
  fixture.Description = "Hidden";
  fixture.Write(Dir.Path(), "t");
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ReadTableHeader(); }), err::PasswordRequired);
  shop.session->AddPassword("Other");
  // A wrong password gives the same error as none at all. The passwords add up in the session, so
  // Secret is found below while Other is still held.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ReadTableHeader(); }), err::PasswordRequired);
  shop.session->AddPassword("Secret");
  std::string password;
  // The optional argument receives the password that fitted, picked from those the session holds.
  const TDataHeader header = cursor.ReadTableHeader(&password);
  EXPECT_EQ(password, "Secret");
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(header.Description, "Hidden") << "the description is unscrambled";
}

TEST_F(TableUpgradeTest, EachStepReportsItsProgress) {
  StandardTable(5).Write(Dir.Path(), "t");
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  std::vector<std::pair<std::string, std::uint16_t>> reports;
  cursor.SetSteppedProgressCallback(nullptr, [&](void*, const std::string& step, std::uint16_t percent) {
    // Drops a report equal to the one before it, so the list holds changes only and a step that
    // reports 0 twice in a row is not counted as two steps.
    if (reports.empty() || reports.back().first != step || reports.back().second != percent) {
      reports.emplace_back(step, percent);
    }
  });
  cursor.UpgradeTable(true, false);
  std::vector<std::string> steps;
  for (const auto& [step, percent] : reports) {
    // A report of 0 marks the start of a step, and one of 100 must belong to the step started
    // last, so steps may not overlap or finish out of order.
    if (percent == 0) steps.push_back(step);
    if (percent == 100) {
      EXPECT_EQ(step, steps.back());
    }
  }
  // The upgrade's own steps, then those of the repair that completes it.
  EXPECT_EQ(steps, (std::vector<std::string>{"Upgrading field definitions for T", "Upgrading records for T",
                                             "Upgrading index definitions for T", "Upgrading BLOB blocks for T",
                                             "Repairing headers", "Repairing record, index, and BLOB data",
                                             "Repairing index data", "Rebuilding indexes"}));
  EXPECT_EQ(reports.back().second, 100);
}

TEST_F(TableUpgradeTest, TablePropertiesReachTheHeader) {
  {
    TCursorShop shop(Dir.Path().string());
    shop.Create();
  }
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  // The properties can only be set through an open cursor; a closed one is refused with
  // InvalidHandle.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetTableProperties({}); }), err::InvalidHandle);
  cursor.Open({.Exclusive = true});
  cursor.SetTableProperties({.UserMajorVersion = 3, .UserMinorVersion = 9, .Description = "Altered",
                             .IndexPageSize = 1024, .BlobBlockSize = 1024, .LastAutoIncValue = 77});
  cursor.Close();
  // Read after Close, so the values come from the file and not from the open cursor's memory.
  const TDataHeader header = cursor.ReadTableHeader();
  EXPECT_EQ(header.UserMajorVersion, 3);
  EXPECT_EQ(header.UserMinorVersion, 9);
  EXPECT_EQ(header.Description, "Altered");
  EXPECT_EQ(header.LastAutoIncValue, 77);
  EXPECT_EQ(header.BlobBlockSize, 1024);
}

// Damage to older files: every cut and every broken count, size, offset or
// link is refused with 12036 before any file changes; no change of a byte
// anywhere makes the upgrade read or write outside a buffer (the sanitizer
// build runs these too).
class DamagedOlderTableTest : public TableUpgradeTest {
 protected:
  // Steps prime to every unit size, so that the cuts and changes fall at
  // ever other places within the headers, descriptors, records and blocks.
#if BELVANE_ADDRESS_SANITIZER
  static constexpr std::size_t kCutStep = 331;
  static constexpr std::size_t kFlipStep = 389;
#else
  // Every cut or change costs a full upgrade, which runs slower under the sanitizer, so the plain
  // build takes the finer steps: 89 against 331 gives nearly four times as many cuts.
  static constexpr std::size_t kCutStep = 89;
  static constexpr std::size_t kFlipStep = 97;
#endif

  // Eight tables: versions 0 to 5 as they are, an encrypted version 3, and a version 5 whose stop
  // words fill a chain of text index pages. The last two reach code that the plain tables do not.
  static std::vector<TLegacyTableFixture> Fixtures() {
    std::vector<TLegacyTableFixture> fixtures;
    for (std::uint8_t version = 0; version <= 5; ++version) fixtures.push_back(StandardTable(version));
    TLegacyTableFixture encrypted = StandardTable(3);
    encrypted.Encrypted = true;
    encrypted.Password = "Secret";
    fixtures.push_back(encrypted);
    TLegacyTableFixture text = StandardTable(5);
    text.TextIndexFields = {kName};
    for (char c = 'a'; c < 'a' + 20; ++c) text.StopWords.push_back(std::string(250, c));
    fixtures.push_back(text);
    return fixtures;
  }

  // Must run before each damage, because an upgrade that succeeds replaces the three files and
  // leaves its kept copies beside them.
  void Reset(const TLegacyTableFixture& fixture) {
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) std::filesystem::remove(entry.path());
    fixture.Write(Dir.Path(), "t");
  }

  // Overwrites in place and keeps the length as long as the bytes end within the file.
  void Patch(const std::string& file, std::size_t offset, const Bytes& bytes) {
    std::fstream out(Dir.Path() / file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The upgrade's error code (0 for none); a refused upgrade must leave
  // the files exactly as they were.
  int TryUpgrade(bool encrypted) {
    // Taken after the damage was done, so the comparison is with the damaged files as the upgrade
    // found them.
    const TFileSet before = Files();
    TCursorShop shop(Dir.Path().string());
    if (encrypted) shop.session->AddPassword("Secret");
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName("T");
    const int code = ErrorCodeOf([&] { cursor.UpgradeTable(false, false); });
    // Files are compared only for InvalidFile. After code 0 they have rightly changed, and other
    // codes are passed back for the caller to judge.
    if (code == err::InvalidFile) {
      EXPECT_EQ(Files(), before) << "a refused upgrade changes no file";
    }
    return code;
  }
};

TEST_F(DamagedOlderTableTest, EveryCutFileIsRefused) {
  for (const TLegacyTableFixture& fixture : Fixtures()) {
    for (const std::string file : {"t.dat", "t.idx", "t.blb"}) {
      Reset(fixture);
      const std::size_t size = std::filesystem::file_size(Dir.Path() / file);
      // Starts with an empty file and stops short of the full size, so every length tried really
      // is a cut.
      for (std::size_t length = 0; length < size; length += kCutStep) {
        SCOPED_TRACE(::testing::Message() << "version " << int{fixture.Version} << " " << file << " cut to "
                                          << length);
        Reset(fixture);
        std::filesystem::resize_file(Dir.Path() / file, length);
        EXPECT_EQ(TryUpgrade(fixture.Encrypted), err::InvalidFile);
      }
    }
  }
}

TEST_F(DamagedOlderTableTest, EveryUntrustedValueIsChecked) {
  struct TCase {
    const char* What;
    std::string File;
    std::size_t Offset;
    Bytes Value;
  };
  for (std::uint8_t version = 0; version <= 5; ++version) {
    const TLegacyTableFixture fixture = StandardTable(version);
    const bool wide = version >= 3;
    // Versions 0 to 2 use shorter field descriptors and index entries. The five descriptors follow
    // a header of 127 bytes, so records start at 127 + 5 * 265 = 1452 in the older layout and at
    // 127 + 5 * 768 = 3967 from version 3.
    const std::size_t descriptor = wide ? 768 : 265;
    const std::size_t field2 = 127 + descriptor;
    const std::size_t records = 127 + 5 * descriptor;
    // The last of the offsets is where the record ends, so it serves as the record size.
    const std::uint16_t recordSize = fixture.Offsets().back();
    const std::size_t notes = records + recordSize + fixture.Offsets()[kNotes - 1];
    // The entries start at byte 14 and the primary index comes first, so 14 + entry is where
    // ByName begins: byte 90 up to version 2, byte 134 after.
    const std::size_t entry = wide ? 120 : 76;
    // Numbers are stored low byte first: {0x01, 0x04} is 1025, one above the limit of 1024. Links
    // are byte offsets up to version 4 and block numbers in version 5, so block 2, where the long
    // note starts at 512 + 500, is linked to itself by 1012 or by 2. Each row breaks one value and
    // leaves the rest whole, so a refusal can be traced to that value.
    const std::vector<TCase> cases = {
        {"field count 0", "t.dat", 23, {0, 0}},
        {"field count above 1024", "t.dat", 23, {0x01, 0x04}},
        {"record size below a field", "t.dat", 21, {9, 0}},
        {"records past the end of the file", "t.dat", 13, LegacyI32(1000)},
        {"BLOB field count not the fields'", "t.dat", 25, {2, 0}},
        {"BLOB block size without room", "t.dat", 4, LegacyI32(10)},
        {"free record head past the records", "t.dat", 9, LegacyI32(99)},
        {"free record head on a live record", "t.dat", 9, LegacyI32(1)},
        {"description length", "t.dat", 35, {200}},
        {"field name length", "t.dat", field2 + 2, {31}},
        {"field type", "t.dat", field2 + 84, {99}},
        {"field offset past the record", "t.dat", field2 + (wide ? 90 : 88), {0xF0, 0xFF}},
        {"field number", "t.dat", field2, {9, 0}},
        {"BLOB reference past the file", "t.dat", notes + 1, LegacyI32(version <= 4 ? 512 + 99 * 500 : 99)},
        {"secondary index count", "t.idx", 13, {31}},
        {"index name length", "t.idx", 14 + entry, {40}},
        {"key field count", "t.idx", 14 + entry + (wide ? 37 : 35), {17}},
        {"key field number", "t.idx", 14 + entry + (wide ? 54 : 36), {99, 0}},
        {"BLOB block count past the file", "t.blb", 13, LegacyI32(version <= 4 ? 512 + 99 * 500 : 99)},
        {"BLOB chain link past the file", "t.blb", 512 + 500 + 4, LegacyI32(version <= 4 ? 512 + 99 * 500 : 99)},
        {"BLOB chain link to itself", "t.blb", 512 + 500 + 4, LegacyI32(version <= 4 ? 512 + 500 : 2)},
        {"BLOB value size", "t.blb", 512 + 500 + 14, LegacyI32(-5)},
        {"BLOB used bytes", "t.blb", 512 + 500 + 8, {0xFF, 0xFF}},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "version " << int{version} << ": " << c.What);
      Reset(fixture);
      Patch(c.File, c.Offset, c.Value);
      EXPECT_EQ(TryUpgrade(false), err::InvalidFile);
    }
  }
}

TEST_F(DamagedOlderTableTest, NoChangedByteLeadsOutsideABuffer) {
  for (const TLegacyTableFixture& fixture : Fixtures()) {
    for (const std::string file : {"t.dat", "t.idx", "t.blb"}) {
      Reset(fixture);
      // Read once per file, so that each round changes one byte of the undamaged contents.
      const Bytes original = ReadFile(Dir.Path() / file);
      for (std::size_t offset = 0; offset < original.size(); offset += kFlipStep) {
        SCOPED_TRACE(::testing::Message() << "version " << int{fixture.Version} << " " << file << " byte "
                                          << offset);
        Reset(fixture);
        // Exclusive or with a value other than zero always gives a different byte, whatever was
        // there: 0x00 becomes 0xA5 and 0xA5 becomes 0x00.
        Patch(file, offset, {static_cast<std::uint8_t>(original[offset] ^ 0xA5)});
        // Success, or an engine error; the checks above say which.
        TryUpgrade(fixture.Encrypted);
      }
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

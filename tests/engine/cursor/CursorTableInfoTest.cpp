// Table information of an open and a closed table, the progress and
// data-lost contract every long operation shares, and the count of records
// the cursor reads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/DateTime.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/DataLostAsker.h"
#include "engine/cursor/ProgressReporter.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/BlobBlock.h"
#include "engine/storage/IndexFile.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::TCursorShop;
using testing::TCursorTableWriter;

// ---- Progress ----------------------------------------------------------------------------------

std::vector<int> ProgressOf(std::int32_t step, std::int64_t total) {
  // Feeds a reporter one unit at a time and returns the percentages in the order they arrived.
  std::vector<int> reports;
  int data = 0;
  const TProgressCallback callback = [&](void* object, std::uint16_t percent) {
    // The address of data serves as a token: the routine must get back the very pointer the
    // reporter was given.
    EXPECT_EQ(object, &data);
    reports.push_back(percent);
  };
  TProgressReporter progress(callback, &data, step, total);
  // With a total of 0 the loop body never runs, so the single 100 expected of such cases comes
  // without any Advance.
  for (std::int64_t done = 1; done <= total; ++done) progress.Advance(done);
  progress.Finish();
  return reports;
}

TEST(ProgressReporterTest, ReportsInStepsAndOneHundredOnceAtTheEnd) {
  struct TCase {
    std::int32_t Step;
    std::int64_t Total;
    std::vector<int> Reports;
  };
  // The last unit gives 100 even when it is less than a step away. With step 33 and 200 units,
  // reports come at unit 66 (33), 132 (66), 198 (99) and 200 (100). The Finish that follows must
  // not add a second 100.
  const TCase cases[] = {
      {5, 200, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}},
      // 7 units: 14.28 .. 85.71 are truncated, never rounded up.
      {5, 7, {14, 28, 42, 57, 71, 85, 100}},
      {33, 200, {33, 66, 99, 100}},
      {100, 200, {100}},
      {5, 0, {100}},
      {33, 0, {100}},
      // Fewer units than steps: each unit is its own report.
      {5, 3, {33, 66, 100}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.Step << ", total " << c.Total);
    EXPECT_EQ(ProgressOf(c.Step, c.Total), c.Reports);
  }
}

TEST(ProgressReporterTest, AStepIsReportedWithItsTextFromZero) {
  std::vector<std::string> reports;
  const TStepProgressCallback callback = [&](void*, const std::string& step, std::uint16_t percent) {
    reports.push_back(step + " " + std::to_string(percent));
  };
  {
    // Four units are 25 percent each, so with a step of 50 the first and third stay silent, while
    // the second gives 50 and the fourth 100. The 0 in front is particular to the routine that
    // takes a step text; the plain one has no such report.
    TProgressReporter progress(callback, nullptr, "Verifying", 50, 4);
    for (int done = 1; done <= 4; ++done) progress.Advance(done);
    progress.Finish();
  }
  // No unit is ever advanced here, yet the listener still sees the step begin at 0 and end at 100.
  TProgressReporter empty(callback, nullptr, "Empty", 5, 0);
  empty.Finish();
  EXPECT_EQ(reports, (std::vector<std::string>{"Verifying 0", "Verifying 50", "Verifying 100", "Empty 0",
                                               "Empty 100"}));
}

// There is nothing to compare: the test passes when neither kind of reporter tries to call its
// empty routine.
TEST(ProgressReporterTest, NothingIsReportedWithoutARoutine) {
  const TProgressCallback none;
  TProgressReporter progress(none, nullptr, 5, 10);
  progress.Advance(10);
  progress.Finish();  // would call an empty routine
  const TStepProgressCallback noSteps;
  TProgressReporter step(noSteps, nullptr, "Step", 5, 10);
  step.Finish();
}

// ---- Data lost ---------------------------------------------------------------------------------

struct TQuestion {
  TDataLossCause Cause;
  std::string Context;
  // Lets a whole vector of questions be compared at once, which checks their number and order as
  // well as their contents.
  bool operator==(const TQuestion&) const = default;
};

// Run once for each answer, because the remembered one must be repeated whether it was to go on or
// to stop.
TEST(DataLostAskerTest, StopAskingKeepsTheLastAnswerForTheRest) {
  for (const bool goOn : {true, false}) {
    SCOPED_TRACE(goOn);
    std::vector<TQuestion> asked;
    const TDataLostCallback routine = [&](void*, TDataLossCause cause, const std::string& context, bool& stopAsking,
                                          bool& continueOperation) {
      EXPECT_FALSE(stopAsking);
      EXPECT_TRUE(continueOperation) << "continue starts true";
      asked.push_back({cause, context});
      // Ends the questions after the first. The two calls that follow return goOn without reaching
      // the routine, so asked keeps its single entry.
      stopAsking = true;
      continueOperation = goOn;
    };
    TDataLostAsker asker(routine, nullptr);
    EXPECT_EQ(asker.Ask(TDataLossCause::dlFieldDeletion, "Notes"), goOn);
    EXPECT_EQ(asker.AskAbout(err::DuplicateKey, "ByName", "Name"), goOn);
    EXPECT_EQ(asker.Ask(TDataLossCause::dlFieldConversion, "Code"), goOn);
    EXPECT_EQ(asked, (std::vector<TQuestion>{{TDataLossCause::dlFieldDeletion, "Notes"}}));
    EXPECT_TRUE(asker.StopAsking());
  }
}

// AskAbout is handed both names and picks one by the error code: a duplicate key is reported with
// the index, the three validity errors with the field, and a code of neither kind as dlUnknown
// with an empty context.
TEST(DataLostAskerTest, AFailureNamesTheIndexOrTheFieldByItsCause) {
  struct TCase {
    TEngineErrorCode Code;
    TQuestion Question;
  };
  const TCase cases[] = {
      {err::DuplicateKey, {TDataLossCause::dlKeyViolation, "ByName"}},
      {err::BelowMinimum, {TDataLossCause::dlValidityCheckFail, "Name"}},
      {err::AboveMaximum, {TDataLossCause::dlValidityCheckFail, "Name"}},
      {err::ValueRequired, {TDataLossCause::dlValidityCheckFail, "Name"}},
      {err::DataBuffersCorrupt, {TDataLossCause::dlUnknown, ""}},
  };
  std::vector<TQuestion> asked;
  int answers = 0;
  const TDataLostCallback routine = [&](void*, TDataLossCause cause, const std::string& context, bool&,
                                        bool& continueOperation) {
    asked.push_back({cause, context});
    // Every other answer stops; a routine that keeps asking is asked again.
    continueOperation = ++answers % 2 == 0;
  };
  // One asker serves all the cases. The routine never sets stopAsking, so an answer that stops the
  // operation still leaves the next failure to be asked about.
  TDataLostAsker asker(routine, nullptr);
  std::vector<TQuestion> expected;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    // Taken before the question: asking changes the count of answers.
    const bool continues = answers % 2 == 1;
    // The routine raises the count before testing it, so an even count beforehand means stop. At 0
    // it becomes 1 and the answer is false; at 1 it becomes 2 and the answer is true.
    EXPECT_EQ(asker.AskAbout(c.Code, "ByName", "Name"), continues);
    expected.push_back(c.Question);
  }
  EXPECT_EQ(asked, expected);
}

// With nobody to ask, even a key violation counts as consent, and the stop flag stays as it began.
TEST(DataLostAskerTest, WithoutARoutineTheOperationGoesOn) {
  const TDataLostCallback none;
  TDataLostAsker asker(none, nullptr);
  EXPECT_TRUE(asker.AskAbout(err::DuplicateKey, "ByName", "Name"));
  EXPECT_FALSE(asker.StopAsking());
}

// ---- The cursor's slots ------------------------------------------------------------------------

class CursorTableInfoTest : public ::testing::Test {
 protected:
  // Leaves 50 slots, of which slot 7 is deleted, so 49 records are live. Tests that count slots
  // and tests that count records therefore expect different numbers.
  CursorTableInfoTest() : Shop(Dir.Path().string()) {
    TCursorTableWriter writer(Shop.Create());
    for (int i = 1; i <= 50; ++i) writer.Append("R" + std::to_string(i), i);
    writer.Delete(7);
  }

  TDataCursor& OpenCursor() {
    Cursor.SetTableName("T");
    Cursor.Open();
    return Cursor;
  }

  // The order of these three matters: the shop is built on the folder's path and the cursor on the
  // shop's folder. They are destroyed in reverse, so the cursor goes before the engine it uses and
  // the files go last.
  TempDir Dir;
  TCursorShop Shop;
  TDataCursor Cursor{*Shop.folder};
};

TEST_F(CursorTableInfoTest, TheSlotsReachTheirRoutinesUntilTheCursorCloses) {
  TDataCursor& cursor = OpenCursor();
  int data = 0;
  std::vector<std::string> calls;
  // Fills all four slots with routines that write to the same list, so one comparison shows which
  // were called and in what order.
  auto setAll = [&] {
    cursor.SetProgressCallback(&data, [&](void* object, std::uint16_t percent) {
      EXPECT_EQ(object, &data);
      calls.push_back("progress " + std::to_string(percent));
    });
    cursor.SetSteppedProgressCallback(&data, [&](void* object, const std::string& step, std::uint16_t percent) {
      EXPECT_EQ(object, &data);
      calls.push_back(step + " " + std::to_string(percent));
    });
    cursor.SetLogCallback(&data, [&](void* object, const std::string& line) {
      EXPECT_EQ(object, &data);
      calls.push_back("log " + line);
    });
    cursor.SetDataLostCallback(&data, [&](void* object, TDataLossCause cause, const std::string& context,
                                          bool& stopAsking, bool& continueOperation) {
      EXPECT_EQ(object, &data);
      calls.push_back("lost " + std::to_string(static_cast<int>(cause)) + " " + context);
      stopAsking = true;
      continueOperation = false;
    });
  };
  // Runs every way the cursor has here of reaching its slots. It is called once with the slots set
  // and once after a close, so its own checks must hold in both rounds.
  auto reportAll = [&] {
    cursor.ReportProgress(42);
    cursor.ReportLog("checked");
    bool stopAsking = false;
    bool goOn = true;
    cursor.ReportDataLost(TDataLossCause::dlFieldDeletion, "Code", stopAsking, goOn);
    // The data-lost routine sets this flag, so it must be true in the first round, when calls has
    // entries, and still false in the second, when no routine is left to touch it.
    EXPECT_EQ(stopAsking, !calls.empty());
    // Two steps make one report for every 50 percent, so the four units below give 0, 50 and 100.
    Shop.session->SetProgressSteps(2);
    TProgressReporter step = cursor.NewStepReporter("Rebuilding", 4);
    for (int done = 1; done <= 4; ++done) step.Advance(done);
    step.Finish();
    // The answer given to ReportDataLost above does not carry over: a new asker puts its first
    // question again. That answer stops the asking, so the second AskAbout adds no line and "lost
    // 1 ByName" appears once.
    TDataLostAsker asker = cursor.NewDataLostAsker();
    asker.AskAbout(err::DuplicateKey, "ByName", "Name");
    asker.AskAbout(err::DuplicateKey, "ByName", "Name");
  };
  setAll();
  reportAll();
  EXPECT_EQ(calls, (std::vector<std::string>{"progress 42", "log checked", "lost 3 Code", "Rebuilding 0",
                                             "Rebuilding 50", "Rebuilding 100", "lost 1 ByName"}));
  // The list is emptied so that any entry after the reopening must come from a slot that outlived
  // the close.
  calls.clear();
  cursor.Close();
  cursor.Open();
  reportAll();
  EXPECT_EQ(calls, std::vector<std::string>{}) << "closing clears every slot";
}

TEST_F(CursorTableInfoTest, SizesOfTheOpenTablesFiles) {
  TDataCursor& cursor = OpenCursor();
  EXPECT_EQ(cursor.GetPhysicalRecordCount(), 50) << "the deleted slot counts";
  const auto indexBytes = std::filesystem::file_size(Dir.Path() / "t.idx");
  // The expected count is worked out from the file itself: its size without the header, divided by
  // the page size of 1024.
  EXPECT_EQ(cursor.GetIndexPageCount(), static_cast<std::int32_t>((indexBytes - IndexFileHeaderSize) / 1024));
  EXPECT_GT(cursor.GetIndexPageCount(), 3);
  EXPECT_EQ(cursor.GetBlobBlockCount(), 0) << "a table without BLOB fields";
}

// Reads of the data file: one per candidate record of a filter scan, and
// the records the cursor moves onto.
TEST_F(CursorTableInfoTest, TheCursorCountsTheRecordsItReads) {
  TDataCursor& cursor = OpenCursor();
  cursor.SetIndexNumber(NaturalOrderIndex);
  // The counts are compared as differences from readings like this one, so whatever opening the
  // cursor cost does not matter.
  const std::int64_t opened = cursor.GetRecordsReadCount();
  // Passes the records whose code is a multiple of 10, that is 10, 20, 30, 40 and 50. The deleted
  // record 7 is not among them, so five remain. The integer starts one byte after the field's
  // offset.
  TFilter& filter = cursor.AddFilter({.Callback = [](void*, std::uint16_t, const std::uint8_t* record, std::int32_t) {
    return ReadI32LE(record + testing::kCode + 1) % 10 == 0;
  }});
  EXPECT_EQ(cursor.GetRecordsReadCount(), opened) << "adding reads nothing";
  cursor.ActivateFilter(&filter);
  const std::int64_t built = cursor.GetRecordsReadCount();
  EXPECT_GE(built - opened, 50) << "every slot is read once by the scan";
  EXPECT_LE(built - opened, 51) << "and at most the first record once more";
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  // Read after the move to the beginning, so that the reads of that move are left out of the
  // walk's count.
  const std::int64_t atBegin = cursor.GetRecordsReadCount();
  int seen = 0;
  while (cursor.GetNextRecord(record.data()) == ReadOK) ++seen;
  EXPECT_EQ(seen, 5);
  // The walk reads the records it passes (the last once more at the end),
  // not the slots the filter left out.
  EXPECT_GE(cursor.GetRecordsReadCount() - atBegin, 4);
  // Walking through all the slots would cost about 50 reads, so a limit of 6 for five records
  // shows that the filtered ones are skipped unread.
  EXPECT_LE(cursor.GetRecordsReadCount() - atBegin, 6);
}

// ---- Header properties of an open and a closed table -------------------------------------------

// Pins the engine's clock for a scope, so the time a table records on
// writing is known exactly instead of racing the test's own clock reading.
class TFixedClock {
 public:
  explicit TFixedClock(TDateTime at) {
    // The time is captured by value, so the installed clock does not depend on the constructor's
    // parameter, which is gone by the time it is called.
    SetDateTimeClock([at] { return at; });
  }
  ~TFixedClock() { SetDateTimeClock({}); }
  // A copy would clear the clock in its own destructor, ending the pinned time while the first
  // object is still in scope.
  TFixedClock(const TFixedClock&) = delete;
  TFixedClock& operator=(const TFixedClock&) = delete;
};

struct TTableInfo {
  std::string Description;
  bool Encrypted = false;
  std::string Password;
  double LastUpdated = 0;
};

// Asks the same four questions in the same order whatever the cursor's state, so the closed and
// the open answers can be compared field by field.
TTableInfo InfoOf(TDataCursor& cursor) {
  return {cursor.GetTableDescription(), cursor.IsTableEncrypted(), cursor.GetTablePassword(),
          cursor.GetTableLastUpdated()};
}

TEST(CursorTableHeaderInfoTest, AClosedTableAnswersAsTheOpenOneWithoutOpening) {
  struct TCase {
    const char* Name;
    bool Encrypted;
    std::string Password;
    std::string Description;
  };
  // The second case has a description of exactly 100 characters, the longest that is kept, and
  // also covers a table that is encrypted and has a password.
  const TCase cases[] = {
      {"plain", false, "", "Orders of the spring season"},
      {"vault", true, "rosehip", std::string(100, 'd')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    // 2026-12-13 14:30, a date-time of today.
    const TDateTime writeTime = 46369.0 + 14.5 / 24;
    {
      // Declared before the shop and so destroyed after it: anything written while the shop closes
      // still gets the pinned time. Both are gone before the table is read, so the time found
      // later must come from the file.
      TFixedClock clock(writeTime);
      TCursorShop shop(dir.Path().string());
      TTableStructure structure;
      structure.Fields = {testing::MakeField(1, "Code", dt::Integer, 0, 0)};
      TIndexDescriptor primary;
      // Key fields are named by field number, and 1 is the number given to "Code" above.
      primary.KeyFields[0] = 1;
      primary.Unique = true;
      structure.Indexes = {primary};
      TTableProperties properties;
      properties.Encrypted = c.Encrypted;
      properties.Password = c.Password;
      // The added "cut" tests the limit. The plain description grows from 27 to 30 characters and
      // is kept whole; the other grows from 100 to 103 and loses just those three.
      properties.Description = c.Description + "cut";
      CreateTableFiles(*shop.folder, c.Name, properties, structure, {}, {});
    }
    TCursorShop shop(dir.Path().string());
    // The session is given the password before the cursor asks for anything, so the encrypted
    // table can be queried while closed and opened later without further steps.
    if (c.Encrypted) shop.session->AddPassword(c.Password);
    TDataCursor cursor(*shop.folder);
    cursor.SetTableName(c.Name);
    const TTableInfo closed = InfoOf(cursor);
    EXPECT_FALSE(cursor.IsOpen());
    EXPECT_EQ(shop.folder->OpenTableCount(), 0u) << "no table was opened";
    EXPECT_EQ(closed.Description, c.Description.size() == 100 ? c.Description : c.Description + "cut");
    EXPECT_EQ(closed.Encrypted, c.Encrypted);
    EXPECT_EQ(closed.Password, c.Password);
    // The stored time plus the bias, added once: the date-time of the write.
    EXPECT_NEAR(closed.LastUpdated, writeTime, 1e-9);

    // The second half repeats the questions on the open table. Since the closed answers were
    // checked against the written values, agreement here covers both.
    cursor.Open();
    const TTableInfo open = InfoOf(cursor);
    EXPECT_EQ(open.Description, closed.Description);
    EXPECT_EQ(open.Encrypted, closed.Encrypted);
    EXPECT_EQ(open.Password, closed.Password);
    EXPECT_DOUBLE_EQ(open.LastUpdated, closed.LastUpdated);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

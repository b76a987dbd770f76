// ALTER TABLE over a table of 1,200 rows, where some alterations cannot
// keep every record or value: a new required field, a narrower number, a
// memo made a string, a text cut shorter, a number, float or date made a
// text too short for it, a new primary key over duplicates.
//
// What each alteration would lose is worked out here from the rows as they
// were generated (a model of the values, not the engine's reading of them).
// Without a data-lost routine such an alteration changes no byte of any
// file and names the field and the cause; with one, every value lost is a
// question, stop changes no byte, continue keeps what the answers allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/TableStatementExecution.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

constexpr int kRows = 1200;

// Every file of the folder but the lock file, with its bytes.
using TFolderBytes = std::map<std::string, std::string>;

TFolderBytes ReadFolder(const std::filesystem::path& folder) {
  TFolderBytes files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() == "tarn.lck") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string CivilText(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return text;
}

// The engine's day number: 0001-01-01 is day 1.
std::int32_t DayNumber(std::int64_t days) { return static_cast<std::int32_t>(days - DaysFromCivil(1, 1, 1) + 1); }

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One generated row, as stored: a text without its trailing blanks (a
// VARCHAR field drops them), an empty text or memo as null.
struct TModelRow {
  std::int32_t Id = 0;
  std::optional<std::int32_t> N;
  std::optional<std::string> S;
  std::optional<std::pair<double, std::string>> F;  // value, its SQL text
  std::optional<std::int64_t> D;                    // days since 1970-01-01
  std::int32_t K = 0;
  std::optional<std::string> M;
};

std::vector<TModelRow> GenerateRows() {
  std::uint32_t seed = 20240611;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFFF;
  };
  const std::vector<std::pair<double, std::string>> floats = {
      {10000000000.0, "10000000000"}, {2.5, "2.5"}, {-0.125, "-0.125"}, {123456.0, "123456"}, {7.0, "7"}};
  const std::vector<std::int32_t> extremes = {2147483647, -2147483647 - 1, 32767, -32768, 32768, -32769, 0};
  const std::string letters = "abcXYZ  q";
  std::vector<TModelRow> rows;
  for (std::int32_t i = 1; i <= kRows; ++i) {
    TModelRow row;
    row.Id = i;
    if (i % 7 != 0) {
      row.N = i % 11 == 0 ? extremes[static_cast<std::size_t>(i / 11) % extremes.size()]
                          : static_cast<std::int32_t>(next() % 200001) - 100000;
    }
    std::string text;
    const std::uint32_t length = next() % 19;
    for (std::uint32_t c = 0; c < length; ++c) text += letters[next() % letters.size()];
    text = TrimRight(text);
    if (!text.empty()) row.S = text;
    if (i % 4 != 0) row.F = floats[next() % floats.size()];
    if (i % 9 != 0) {
      row.D = i == 5 ? DaysFromCivil(9999, 3, 10)
                     : DaysFromCivil(1900, 1, 1) + static_cast<std::int64_t>(next() % 2900000);
    }
    row.K = i / 2;
    if (i % 5 != 0) row.M = "memo of row " + std::to_string(i) + std::string(next() % 40, 'm');
    rows.push_back(row);
  }
  return rows;
}

// A value's text as a VARCHAR(size) field keeps it: cut to size, its
// trailing blanks dropped, nothing left being null; lost tells whether the
// cut dropped anything but blanks.
std::optional<std::string> CutText(const std::optional<std::string>& text, std::size_t size, bool& lost) {
  lost = false;
  if (!text) return std::nullopt;
  lost = text->size() > size && TrimRight(text->substr(size)).size() > 0;
  std::string kept = TrimRight(text->substr(0, size));
  if (kept.empty()) return std::nullopt;
  return kept;
}

// The text a field's stored value becomes, by the model.
std::optional<std::string> TextOf(const TModelRow& row, char field) {
  switch (field) {
    case 'n':
      return row.N ? std::optional(std::to_string(*row.N)) : std::nullopt;
    case 's':
      return row.S;
    case 'f':
      return row.F ? std::optional(row.F->second) : std::nullopt;
    case 'd':
      return row.D ? std::optional(CivilText(*row.D)) : std::nullopt;
    default:
      return std::nullopt;
  }
}

struct TQuestion {
  TDataLossCause Cause;
  std::string Context;
  bool operator==(const TQuestion&) const = default;
};

struct TAnswers {
  bool Continue = true;
  std::vector<TQuestion> Asked;
};

class AlterTableDataLossTest : public ::testing::Test {
 protected:
  AlterTableDataLossTest() : Rows(GenerateRows()) {
    Run("CREATE TABLE t (id INTEGER, n INTEGER, s VARCHAR(20), f FLOAT, d DATE, k INTEGER, m MEMO, "
        "PRIMARY KEY (id))");
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName("t");
    cursor.Open({.Exclusive = true});
    std::vector<std::uint8_t> image(cursor.GetRecordSize());
    for (const TModelRow& row : Rows) {
      cursor.InitRecord(image);
      Put(cursor, image, "id", row.Id);
      if (row.N) Put(cursor, image, "n", *row.N);
      if (row.S) PutText(cursor, image, "s", *row.S);
      if (row.F) Put(cursor, image, "f", row.F->first);
      if (row.D) Put(cursor, image, "d", DayNumber(*row.D));
      Put(cursor, image, "k", row.K);
      if (row.M) {
        const std::int32_t m = cursor.GetFieldDescByName("m").FieldNumber;
        cursor.OpenBlob(m, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
        cursor.PutBlob(m, image, 0, static_cast<std::int32_t>(row.M->size()),
                       reinterpret_cast<const std::uint8_t*>(row.M->data()));
      }
      cursor.AppendRecord(image.data(), {.Reposition = false});
    }
  }

  template <typename T>
  static void Put(TDataCursor& cursor, std::vector<std::uint8_t>& image, const std::string& name, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    cursor.SetFieldValue(cursor.GetFieldDescByName(name).FieldNumber, image, false, false, bytes);
  }
  static void PutText(TDataCursor& cursor, std::vector<std::uint8_t>& image, const std::string& name,
                      const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(600, 0);
    cursor.SetFieldValue(cursor.GetFieldDescByName(name).FieldNumber, image, false, false, bytes.data());
  }

  // Runs the statement, with answers as its data-lost routine when given.
  void Run(const std::string& text, TAnswers* answers = nullptr) {
    auto statement = Db.NewStatement();
    if (answers != nullptr) {
      statement->SetDataLostCallback(answers, [](void* data, TDataLossCause cause, const std::string& context,
                                                 bool&, bool& continueOperation) {
        auto& a = *static_cast<TAnswers*>(data);
        a.Asked.push_back({cause, context});
        continueOperation = a.Continue;
      });
    }
    statement->Prepare(text, 1, 1);
    TTableStatementExecution(*statement->RootQuery).Execute();
  }

  // The text of a string field of every record, by id; nullopt for null.
  std::map<std::int32_t, std::optional<std::string>> Texts(const std::string& field) {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName("t");
    cursor.Open();
    const std::int32_t id = cursor.GetFieldDescByName("id").FieldNumber;
    const std::int32_t position = cursor.GetFieldDescByName(field).FieldNumber;
    std::map<std::int32_t, std::optional<std::string>> texts;
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == ReadOK) {
      std::uint8_t key[8] = {};
      cursor.GetFieldValue(id, record, key);
      std::vector<std::uint8_t> value(600, 0);
      const bool isNull = cursor.GetFieldValue(position, record, value.data());
      texts[ReadI32LE(key)] =
          isNull ? std::nullopt : std::optional(std::string(reinterpret_cast<const char*>(value.data())));
    }
    return texts;
  }

  std::string ExecutionError(const std::string& reason) {
    return "Tarn Engine Error # 11950 SQL execution error - ALTER TABLE changed nothing: " + reason;
  }

  const std::vector<TModelRow> Rows;
  TSqlTestDatabase Db;
};

// How many values of a field (by the model) a VARCHAR(size) cuts with a
// loss, and what each keeps.
struct TCutModel {
  std::size_t Lost = 0;
  std::map<std::int32_t, std::optional<std::string>> Kept;
};

TCutModel ModelCut(const std::vector<TModelRow>& rows, char field, std::size_t size) {
  TCutModel model;
  for (const TModelRow& row : rows) {
    bool lost = false;
    model.Kept[row.Id] = CutText(TextOf(row, field), size, lost);
    model.Lost += lost ? 1 : 0;
  }
  return model;
}

// Without a routine nobody can agree to a loss: the statement fails naming
// the field (or the index) and the cause, every file stays byte for byte,
// and no work file is left. An alteration that loses nothing, or only the
// values of a field it drops, completes.
TEST_F(AlterTableDataLossTest, WithoutARoutineAnAlterationThatWouldLoseDataChangesNothing) {
  const auto any = [&](auto predicate) { return std::any_of(Rows.begin(), Rows.end(), predicate); };
  const auto cutLoses = [&](char field, std::size_t size) { return ModelCut(Rows, field, size).Lost > 0; };
  const std::string conversion = "' would be lost: it does not convert whole to the field's new type or size";
  struct TCase {
    std::string Statement;
    bool Loses;  // by the model
    std::string Reason;
  };
  const std::vector<TCase> cases = {
      {"ALTER TABLE t ADD z INTEGER NOT NULL NOBACKUP", !Rows.empty(),
       "a record would be lost: its value of the field 'z' fails the field's required, minimum or maximum value"},
      {"ALTER TABLE t REDEFINE n n SMALLINT",
       any([](const TModelRow& r) { return r.N && (*r.N < -32768 || *r.N > 32767); }),
       "a value of the field 'n" + conversion},
      {"ALTER TABLE t REDEFINE m m VARCHAR(100)", any([](const TModelRow& r) { return r.M.has_value(); }),
       "a value of the field 'm" + conversion},
      {"ALTER TABLE t REDEFINE s s VARCHAR(10)", cutLoses('s', 10), "a value of the field 's" + conversion},
      {"ALTER TABLE t REDEFINE n n VARCHAR(3)", cutLoses('n', 3), "a value of the field 'n" + conversion},
      {"ALTER TABLE t REDEFINE f f VARCHAR(5)", cutLoses('f', 5), "a value of the field 'f" + conversion},
      {"ALTER TABLE t REDEFINE d d VARCHAR(4)", cutLoses('d', 4), "a value of the field 'd" + conversion},
      {"ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (k)", true,
       "a record would be lost: its key is already in the unique index 'Primary'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    ASSERT_TRUE(c.Loses) << "the rows hold a value the alteration cannot keep";
    const TFolderBytes before = ReadFolder(Db.Folder.Path());
    EXPECT_EQ(MessageOf([&] { Run(c.Statement); }), ExecutionError(c.Reason));
    EXPECT_TRUE(ReadFolder(Db.Folder.Path()) == before) << "a file changed";
  }
  std::map<std::int32_t, std::optional<std::string>> texts;
  for (const TModelRow& row : Rows) texts[row.Id] = row.S;
  EXPECT_EQ(Texts("s"), texts);

  // No value longer than 18 characters: nothing to lose.
  Run("ALTER TABLE t REDEFINE s s VARCHAR(18) NOBACKUP");
  EXPECT_EQ(Texts("s"), texts);
  // A dropped field's values go as the statement asks.
  Run("ALTER TABLE t DROP m NOBACKUP");
  EXPECT_EQ(Texts("s"), texts);
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("t");
  cursor.Open();
  EXPECT_FALSE(cursor.HasField("m"));
  EXPECT_EQ(cursor.GetRecordCount(), kRows);
}

// An index the alteration builds may outgrow the index cache, which then
// writes pages while the build runs. A stop after that (no routine, or a
// routine that says stop) still leaves every file as it was, and the old
// primary index still finds every record.
TEST_F(AlterTableDataLossTest, AStoppedKeyAlterationWhoseIndexOutgrowsTheCacheChangesNothing) {
  // 30,000 more keys than the fixture's, well beyond the index cache.
  constexpr std::int32_t kMore = 30000;
  {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName("t");
    cursor.Open({.Exclusive = true});
    std::vector<std::uint8_t> image(cursor.GetRecordSize());
    for (std::int32_t i = kRows + 1; i <= kRows + kMore; ++i) {
      cursor.InitRecord(image);
      Put(cursor, image, "id", i);
      Put(cursor, image, "k", i / 2);
      cursor.AppendRecord(image.data(), {.Reposition = false});
    }
  }
  const std::string statement = "ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (k)";
  const TFolderBytes before = ReadFolder(Db.Folder.Path());
  EXPECT_EQ(MessageOf([&] { Run(statement); }),
            ExecutionError("a record would be lost: its key is already in the unique index 'Primary'"));
  EXPECT_TRUE(ReadFolder(Db.Folder.Path()) == before) << "a file changed";
  TAnswers stop{.Continue = false};
  Run(statement, &stop);
  const TQuestion question{TDataLossCause::dlKeyViolation, "Primary"};
  EXPECT_EQ(stop.Asked, std::vector<TQuestion>{question});
  EXPECT_TRUE(ReadFolder(Db.Folder.Path()) == before) << "a file changed";

  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("t");
  EXPECT_TRUE(cursor.RepairTable(true, false));
  cursor.Open();
  cursor.SetIndexName("");
  const std::int32_t id = cursor.GetFieldDescByName("id").FieldNumber;
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  std::int32_t expected = 0;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    std::uint8_t key[8] = {};
    cursor.GetFieldValue(id, record, key);
    EXPECT_EQ(ReadI32LE(key), ++expected);
  }
  EXPECT_EQ(expected, kRows + kMore);
}

// A text cut shorter, and a number, float or date written as a text too
// short for it, are asked about once per value that loses more than
// trailing blanks (cause 4, the field's name). Stop at the first question
// leaves every file byte for byte; continue keeps each value cut.
TEST_F(AlterTableDataLossTest, ACutThatLosesMoreThanBlanksIsAskedAbout) {
  struct TCase {
    char Field;
    std::size_t Size;
  };
  for (const TCase& c : {TCase{'s', 10}, TCase{'n', 3}, TCase{'f', 5}, TCase{'d', 4}}) {
    const std::string field(1, c.Field);
    const std::string statement =
        "ALTER TABLE t REDEFINE " + field + " " + field + " VARCHAR(" + std::to_string(c.Size) + ") NOBACKUP";
    SCOPED_TRACE(statement);
    const TCutModel model = ModelCut(Rows, c.Field, c.Size);
    ASSERT_GT(model.Lost, 0u);
    const TQuestion question{TDataLossCause::dlFieldConversion, field};

    const TFolderBytes before = ReadFolder(Db.Folder.Path());
    TAnswers stop{.Continue = false};
    Run(statement, &stop);
    EXPECT_EQ(stop.Asked, std::vector<TQuestion>{question});
    EXPECT_TRUE(ReadFolder(Db.Folder.Path()) == before) << "a file changed";

    TAnswers go;
    Run(statement, &go);
    EXPECT_EQ(go.Asked, std::vector<TQuestion>(model.Lost, question));
    EXPECT_EQ(Texts(field), model.Kept);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

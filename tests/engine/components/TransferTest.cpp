/*
 * Runs the text import and export and the stream save and load directly on a cursor, with no table
 * component in between. A test puts rows in the customer table or writes a text file, makes one
 * transfer, and compares either the output or the Name and City values read back through the
 * cursor. Streams are stood in for by a string in memory, whose size, position and bytes can be
 * examined after a save. The table is created before the fixture's cursor opens on it, and that
 * cursor serves the whole test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dataset/Stream.h"
#include "engine/components/DataSetTransfer.h"
#include "engine/cursor/DataCursor.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A stream over a string, for the stream transfers.
class TStringStream : public dataset::TStream {
 public:
  explicit TStringStream(std::string bytes = {}) : FBytes(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override {
    // The inner minimum keeps the unsigned subtraction from wrapping when the position is past the
    // end. With 10 bytes and position 8, a request for 5 gives 10 - 8 = 2 bytes; at position 12 it
    // gives 10 - 10 = 0.
    const std::size_t n = std::min(count, FBytes.size() - std::min(FPosition, FBytes.size()));
    std::memcpy(buffer, FBytes.data() + FPosition, n);
    FPosition += n;
    return n;
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    // Writing overwrites in place and grows the string when it has to: 5 bytes at position 8 of 10
    // make it 13 long. It never shortens it, so a save over longer contents must cut the stream
    // itself.
    if (FBytes.size() < FPosition + count) FBytes.resize(FPosition + count);
    std::memcpy(FBytes.data() + FPosition, buffer, count);
    FPosition += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, dataset::TSeekOrigin origin) override {
    // The offset counts from the start, the current position or the end, so a negative offset from
    // the end goes back into the contents. The position may also stand past the end: Read then
    // returns 0, and Write fills the gap with zero bytes.
    const std::int64_t base = origin == dataset::TSeekOrigin::Beginning ? 0
                              : origin == dataset::TSeekOrigin::Current ? static_cast<std::int64_t>(FPosition)
                                                                        : static_cast<std::int64_t>(FBytes.size());
    FPosition = static_cast<std::size_t>(base + offset);
    return static_cast<std::int64_t>(FPosition);
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(FBytes.size()); }
  // Changes the length alone; the position stays where it was, even past a new, shorter end.
  void SetSize(std::int64_t size) override { FBytes.resize(static_cast<std::size_t>(size)); }

  const std::string& Bytes() const { return FBytes; }

 private:
  std::string FBytes;
  std::size_t FPosition = 0;
};

// customer (CustomerID, Name, City, Paid, Notes) on a scratch folder, with
// a cursor open on it.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database.CreateCustomers("customer");
    Cursor = OpenCursor("customer");
  }

  // Each call gives a separate cursor with its own position, owned by the caller.
  std::unique_ptr<TDataCursor> OpenCursor(const std::string& table) {
    auto cursor = std::make_unique<TDataCursor>(*Database.Directory);
    cursor->SetTableName(table);
    cursor->Open({});
    return cursor;
  }

  // Goes through the test database, not through Cursor. Paid and Notes are not given.
  void AddCustomer(std::int32_t id, const std::string& name, const std::string& city) {
    Database.AppendRow("customer", {{"CustomerID", ValueBytes<std::int32_t>(id)},
                                    {"Name", TextBytes(name)},
                                    {"City", TextBytes(city)}});
  }

  // Name and City of every record of the cursor's table, in primary order,
  // "null" for a null value.
  std::vector<std::string> NamesAndCities(TDataCursor& cursor) {
    std::vector<std::string> rows;
    // Starts from the first record whatever the cursor did before, and stops at the first result
    // other than ReadOK.
    cursor.SetToBegin();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    while (cursor.GetNextRecord(record.data()) == ReadOK) rows.push_back(Text(cursor, "Name", record) + "/" +
                                                                          Text(cursor, "City", record));
    return rows;
  }

  static std::string Text(TDataCursor& cursor, const std::string& field, const std::vector<std::uint8_t>& record) {
    // Zeroed so that the text is terminated, which holds for values shorter than the 64 bytes.
    char value[64] = {};
    const std::int32_t position = cursor.GetFieldDescByName(field).FieldNumber;
    // A true result means the field is null, and the buffer is then not used.
    if (cursor.GetFieldValue(position, record, reinterpret_cast<std::uint8_t*>(value))) return "null";
    return value;
  }

  std::string FileText(const std::string& name) {
    // Binary mode keeps the line ends as they are in the file, which matters to tests that look
    // for "\r\n". A file that cannot be opened gives an empty string.
    std::ifstream file(Database.Folder.File(name), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  void WriteFile(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before a transfer reads it.
    std::ofstream(Database.Folder.File(name), std::ios::binary) << text;
  }

  // Declared before Cursor so that it is destroyed after it: the cursor works on this database's
  // directory.
  TSqlTestDatabase Database;
  std::unique_ptr<TDataCursor> Cursor;
};

TEST_F(TransferTest, ImportSkipsListedNamesTheTableLacksWhileExportRefusesThem) {
  const std::vector<std::string> names = {"Name", "Region", "City"};
  WriteFile("in.txt", "Ann,Paris\r\nBob,Oslo\r\n");

  EXPECT_EQ(ImportCursorText(*Cursor, Database.Folder.File("in.txt"), {}, &names), 2);
  // The two columns went to the two fields the table has, in list order.
  EXPECT_EQ(NamesAndCities(*Cursor), (std::vector<std::string>{"Ann/Paris", "Bob/Oslo"}));

  const std::string outFile = Database.Folder.File("out.txt");
  // Region is as unknown here as it was to the import, but an export fails on it, and before any
  // output file exists.
  EXPECT_EQ(ErrorCodeOf([&] { ExportCursorText(*Cursor, outFile, {}, &names); }), err::InvalidFieldName);
  EXPECT_FALSE(std::filesystem::exists(outFile));
}

TEST_F(TransferTest, WithoutAListEveryFieldTakesPartInFieldOrder) {
  AddCustomer(7, "Cleo", "Rome");
  // One record is exported; the header line is not counted in the result.
  EXPECT_EQ(ExportCursorText(*Cursor, Database.Folder.File("all.txt"), {.Headers = true}, nullptr), 1);
  const std::string text = FileText("all.txt");
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "CustomerID,Name,City,Paid,Notes");

  // Without a list an import reads the columns as the fields in order.
  WriteFile("plain.txt", "8,Dan,Lyon\r\n");
  EXPECT_EQ(ImportCursorText(*Cursor, Database.Folder.File("plain.txt"), {}, nullptr), 1);
  EXPECT_EQ(NamesAndCities(*Cursor), (std::vector<std::string>{"Cleo/Rome", "Dan/Lyon"}));
}

TEST_F(TransferTest, HeaderLineNamesTheImportedFieldsWhateverTheList) {
  // The list names just Name, yet City is imported too, because the header line decides. It also
  // decides the order: City comes first in the file and the values still reach their own fields.
  const std::vector<std::string> names = {"Name"};
  WriteFile("headed.txt", "City,Name\r\nBern,Eve\r\n");
  EXPECT_EQ(ImportCursorText(*Cursor, Database.Folder.File("headed.txt"), {.Headers = true}, &names), 1);
  EXPECT_EQ(NamesAndCities(*Cursor), (std::vector<std::string>{"Eve/Bern"}));
}

TEST_F(TransferTest, FieldListsAreNotLimitedInLength) {
  AddCustomer(1, "Fay", "Nice");
  // More entries than the engine has fields in any table.
  const std::vector<std::string> names(1500, "Name");
  EXPECT_EQ(ExportCursorText(*Cursor, Database.Folder.File("wide.txt"), {}, &names), 1);
  const std::string line = FileText("wide.txt");
  // 1500 values on one line have 1499 separators. The name itself contains no comma, so counting
  // commas counts columns.
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 1499);
  EXPECT_EQ(line.substr(0, 14), "\"Fay\",\"Fay\",\"F");
}

TEST_F(TransferTest, SaveReplacesTheStreamAndLoadReadsItFromTheStart) {
  AddCustomer(1, "Gus", "Metz");
  AddCustomer(2, "Hal", "Graz");
  // The old contents are far longer than two records and the position is in the middle of them. A
  // save that began at the position, or did not cut the rest, would leave runs of x behind.
  TStringStream stream(std::string(100000, 'x'));
  stream.SetPosition(500);
  SaveCursorToStream(*Cursor, stream);
  // Nothing of the old contents is left after the saved records.
  EXPECT_LT(stream.GetSize(), 100000);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_EQ(stream.Bytes().find("xxx"), std::string::npos);

  // A second table with the same fields takes the load, so the rows found there can only have come
  // from the stream.
  Database.CreateCustomers("copy");
  std::unique_ptr<TDataCursor> copy = OpenCursor("copy");
  // The position stands at the end: the load rereads from the start.
  LoadCursorFromStream(*copy, stream);
  EXPECT_EQ(NamesAndCities(*copy), (std::vector<std::string>{"Gus/Metz", "Hal/Graz"}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

// Random tables of every column type, exported to delimited text and
// imported back, and saved to a stream and loaded, against a model of what
// was put in: every value comes back exactly (floats bit for bit, texts
// character for character, BCD to the ten-thousandth, booleans by their
// truth), nulls and the ends of every range included. Texts hold every
// character of the table's code page (Windows-1252). A value that has no
// text the import reads back (a text holding a line end, a wide character
// the code page lacks, a float that is not a number ...) is refused by the
// export with 11310, naming its field and line, and the lines written
// before it import unchanged; a stream carries it as it is.
//
// The tables are drawn from a fixed seed and kept small enough for every
// run; BELVANE_TRANSFER_RECORDS=N draws tables of N records instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/DateTime.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::MakeField;

constexpr std::uint32_t kSeed = 38;
constexpr int kDefaultRecords = 400;

// One value as the model holds it, and as a stored value is read back into
// the same form: the stored bytes of fixed-size types (floats bit for bit),
// a text's characters, a wide text's UTF-16LE units, a bytes field's whole
// size, a BCD value's currency amount (8 bytes), a boolean's truth (1 byte),
// a BLOB's content.
struct TValue {
  bool Null = true;
  std::vector<std::uint8_t> Bytes;
  bool operator==(const TValue&) const = default;
};
using TRecord = std::vector<TValue>;  // by field number - 1

struct TColumn {
  std::string Name;
  TEngineDataType Type;
  std::uint16_t Size = 0;
  TEngineSubType SubType = st::None;
  std::uint8_t Scale = 0;
};

const std::vector<TColumn>& Columns() {
  static const std::vector<TColumn> columns = {
      {"I", dt::Integer},
      {"S", dt::SmallInt},
      {"W", dt::Word},
      {"L", dt::LargeInt},
      {"F", dt::Float},
      {"M", dt::Float, 0, st::Money},
      {"B0", dt::BCD, 0, st::None, 0},
      {"B2", dt::BCD, 0, st::None, 2},
      {"B4", dt::BCD, 0, st::None, 4},
      {"D", dt::Date},
      {"T", dt::Time},
      {"TS", dt::Timestamp},
      {"Bo", dt::Boolean},
      {"Txt", dt::String, 40},
      {"Fix", dt::String, 12, st::FixedChar},
      {"Wide", dt::String, 20, st::WideString},
      {"By", dt::Bytes, 8},
      {"VB", dt::VarBytes, 12},
      {"Memo", dt::Blob, 0, st::Memo},
      {"Bin", dt::Blob, 0, st::None},
  };
  return columns;
}

std::int16_t FieldOf(const std::string& name) {
  for (std::size_t i = 0; i < Columns().size(); ++i) {
    if (Columns()[i].Name == name) return static_cast<std::int16_t>(i + 1);
  }
  ADD_FAILURE() << name;
  return 0;
}

TTableStructure Structure() {
  TTableStructure structure;
  std::int16_t number = 0;
  for (const TColumn& column : Columns()) {
    TFieldDescriptor field = MakeField(++number, column.Name, column.Type, column.Size, 0, column.SubType);
    field.Scale = column.Scale;
    SetFieldPhysicalScale(field);
    structure.Fields.push_back(field);
  }
  structure.Indexes = {TIndexDescriptor()};
  return structure;
}

// Windows-1252 at 0x80-0x9F; every other code stands for itself. 0 marks
// the five codes the code page leaves empty.
constexpr char16_t kHighControls[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Every character of the code page but NUL, CR and LF: as bytes for
// texts, as UTF-16 units for wide texts.
std::vector<std::uint8_t> TextAlphabet() {
  std::vector<std::uint8_t> bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') bytes.push_back(static_cast<std::uint8_t>(b));
  }
  return bytes;
}

std::vector<char16_t> WideAlphabet() {
  std::vector<char16_t> units;
  for (std::uint8_t b : TextAlphabet()) {
    const char16_t unit = b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : b;
    if (unit != 0) units.push_back(unit);
  }
  return units;
}

std::int32_t DayOf(int year, int month, int day) {
  TDateTime value = 0;
  TTimeStamp stamp;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  EXPECT_TRUE(TryDateTimeToTimeStamp(value, stamp));
  return stamp.Date;
}

template <typename T>
TValue Fixed(T value) {
  TValue v{.Null = false, .Bytes = std::vector<std::uint8_t>(sizeof(T))};
  std::memcpy(v.Bytes.data(), &value, sizeof(T));
  return v;
}

// Draws the model's records.
class TRecordDraw {
 public:
  explicit TRecordDraw(std::uint32_t seed) : FRandom(seed), FText(TextAlphabet()), FWide(WideAlphabet()) {}

  TRecord Record() {
    TRecord record;
    for (const TColumn& column : Columns()) record.push_back(Value(column));
    return record;
  }

  std::mt19937_64& Random() { return FRandom; }

 private:
  bool Chance(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }
  std::uint64_t Below(std::uint64_t bound) {
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(FRandom);
  }
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(FRandom);
  }
  template <typename T>
  T Integer() {
    if (Chance(15)) {
      const T ends[] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1), T(-1)};
      return ends[Below(std::size(ends))];
    }
    return static_cast<T>(FRandom());
  }

  // Any finite float: a bit pattern drawn again while its exponent is all
  // ones; now and then one of the values whose text needs every digit.
  double Float() {
    if (Chance(15)) {
      const double ends[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::min(),
                             0.1 + 0.2,
                             123456789.123456789,
                             9007199254740993.0};
      return ends[Below(std::size(ends))];
    }
    for (;;) {
      const std::uint64_t bits = FRandom();
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      if (std::isfinite(value)) return value;
    }
  }

  // A currency amount the field's decimals hold whole.
  std::int64_t Amount(std::uint8_t scale) {
    std::int64_t unit = 1;
    for (int i = scale; i < 4; ++i) unit *= 10;
    const std::int64_t most = std::numeric_limits<std::int64_t>::max() / unit;
    if (Chance(15)) {
      const std::int64_t ends[] = {most, -most, 0, 1, -1};
      return ends[Below(std::size(ends))] * unit;
    }
    return Between(-most, most) * unit;
  }

  // Characters taken in turn from the alphabet, so that a few tables hold
  // every one, mixed with characters drawn at random.
  template <typename TChar>
  std::vector<TChar> Characters(const std::vector<TChar>& alphabet, std::size_t& next, std::size_t most) {
    std::vector<TChar> text(1 + Below(most));
    for (TChar& c : text) c = Chance(50) ? alphabet[next++ % alphabet.size()] : alphabet[Below(alphabet.size())];
    return text;
  }

  TValue Value(const TColumn& column) {
    if (Chance(10)) return {};
    const std::int32_t lastDay = DayOf(9999, 12, 31);
    switch (column.Type) {
      case dt::Integer: return Fixed(Integer<std::int32_t>());
      case dt::SmallInt: return Fixed(Integer<std::int16_t>());
      case dt::Word: return Fixed(Integer<std::uint16_t>());
      case dt::LargeInt: return Fixed(Integer<std::int64_t>());
      case dt::Float: return Fixed(Float());
      case dt::BCD: return Fixed(Amount(column.Scale));
      case dt::Date: return Fixed(static_cast<std::int32_t>(Chance(10) ? (Chance(50) ? 1 : lastDay)
                                                                        : Between(1, lastDay)));
      case dt::Time: return Fixed(static_cast<std::int32_t>(Chance(10) ? (Chance(50) ? 0 : 86399999)
                                                                        : Between(0, 86399999)));
      case dt::Timestamp: {
        const std::int64_t day = Chance(10) ? (Chance(50) ? 1 : lastDay) : Between(1, lastDay);
        const std::int64_t ms = Chance(10) ? (Chance(50) ? 0 : 86399999) : Between(0, 86399999);
        return Fixed(static_cast<double>(day) * 86400000.0 + static_cast<double>(ms));
      }
      case dt::Boolean: return Fixed(static_cast<std::uint8_t>(Chance(50)));
      case dt::String: {
        // A text other than a fixed-size one is stored without the blanks
        // that end it: its last character is none.
        if (column.SubType == st::WideString) {
          std::vector<char16_t> units = Characters(FWide, FNextWide, column.Size);
          if (units.back() == u' ') units.back() = u'~';
          TValue v{.Null = false, .Bytes = std::vector<std::uint8_t>(units.size() * 2)};
          for (std::size_t i = 0; i < units.size(); ++i) WriteU16LE(v.Bytes.data() + 2 * i, units[i]);
          return v;
        }
        std::vector<std::uint8_t> text = Characters(FText, FNextText, column.Size);
        if (column.SubType != st::FixedChar && text.back() == ' ') text.back() = '~';
        return {.Null = false, .Bytes = text};
      }
      case dt::Bytes:
      case dt::VarBytes: {
        // Bytes up to the first zero are the value's text: the rest is zero.
        TValue v{.Null = false, .Bytes = std::vector<std::uint8_t>(column.Size, 0)};
        const std::vector<std::uint8_t> text = Characters(FText, FNextBytes, column.Size);
        std::copy(text.begin(), text.end(), v.Bytes.begin());
        return v;
      }
      default: {
        // BLOB content of any bytes, memos included: no text form carries
        // them, a stream does.
        const std::size_t size = 1 + Below(column.SubType == st::Memo ? 700 : 2000);
        TValue v{.Null = false, .Bytes = std::vector<std::uint8_t>(size)};
        for (std::uint8_t& b : v.Bytes) b = static_cast<std::uint8_t>(FRandom());
        return v;
      }
    }
  }

  std::mt19937_64 FRandom;
  std::vector<std::uint8_t> FText;
  std::vector<char16_t> FWide;
  std::size_t FNextText = 0;
  std::size_t FNextWide = 0;
  std::size_t FNextBytes = 0;
};

std::string Describe(const TRecord& record) {
  std::ostringstream text;
  for (std::size_t i = 0; i < record.size(); ++i) {
    text << Columns()[i].Name << "=";
    if (record[i].Null) {
      text << "null";
    } else {
      for (std::uint8_t b : record[i].Bytes) text << std::hex << int(b) << std::dec << ' ';
    }
    text << "; ";
  }
  return text.str();
}

int RecordCount() {
  const char* size = std::getenv("BELVANE_TRANSFER_RECORDS");
  const int count = size != nullptr ? std::atoi(size) : 0;
  return count > 0 ? count : kDefaultRecords;
}

class TextTransferProperty : public ::testing::Test {
 protected:
  TextTransferProperty() {
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Folder = &Session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
  }

  std::unique_ptr<TDataCursor> Create(const std::string& name) {
    TTableStructure structure = Structure();
    CreateTableFiles(*Folder, name, {.BlobBlockSize = 512}, structure, {}, {.Replace = true});
    auto cursor = std::make_unique<TDataCursor>(*Folder);
    cursor->SetTableName(name);
    cursor->Open();
    return cursor;
  }

  static void Append(TDataCursor& cursor, const TRecord& record) {
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    for (std::size_t i = 0; i < record.size(); ++i) {
      const TColumn& column = Columns()[i];
      const auto field = static_cast<std::int16_t>(i + 1);
      const TValue& value = record[i];
      if (column.Type == dt::Blob) {
        if (value.Null) continue;
        cursor.OpenBlob(field, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
        cursor.PutBlob(field, image, 0, static_cast<std::int32_t>(value.Bytes.size()), value.Bytes.data());
        continue;
      }
      std::vector<std::uint8_t> stored(FieldValueSize(cursor.GetFieldDesc(field)) + 2, 0);
      if (!value.Null) {
        if (column.Type == dt::BCD) {
          TStoredBCD bcd;
          CurrToStoredBCD(column.Scale, bcd, ReadI64LE(value.Bytes.data()));
          bcd.StoreTo(stored.data());
        } else if (column.Type == dt::Boolean) {
          WriteU16LE(stored.data(), value.Bytes[0]);
        } else {
          std::copy(value.Bytes.begin(), value.Bytes.end(), stored.begin());
        }
      }
      cursor.SetFieldValue(field, image, value.Null, false, value.Null ? nullptr : stored.data());
    }
    cursor.AppendRecord(image.data());
  }

  // Every record the cursor sees, in the model's form.
  static std::vector<TRecord> Read(TDataCursor& cursor) {
    std::vector<TRecord> records;
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(image.data()) == ReadOK) {
      TRecord record;
      for (std::size_t i = 0; i < Columns().size(); ++i) record.push_back(ReadValue(cursor, image, i));
      records.push_back(record);
    }
    return records;
  }

  static TValue ReadValue(TDataCursor& cursor, std::span<const std::uint8_t> image, std::size_t index) {
    const TColumn& column = Columns()[index];
    const TFieldDescriptor& field = cursor.GetFieldDesc(static_cast<std::int32_t>(index + 1));
    TValue value{.Null = false};
    if (column.Type == dt::Blob) {
      value.Null = !cursor.ReadStoredBlob(field, image, value.Bytes);
      if (value.Null) value.Bytes.clear();
      return value;
    }
    std::vector<std::uint8_t> stored(FieldValueSize(field) + 2, 0);
    if (cursor.GetFieldValue(static_cast<std::int32_t>(index + 1), image, stored.data())) return {};
    switch (column.Type) {
      case dt::BCD: {
        TStoredBCD bcd;
        bcd.LoadFrom(stored.data());
        return Fixed(StoredBCDToCurr(bcd));
      }
      case dt::Boolean: return Fixed(static_cast<std::uint8_t>(ReadU16LE(stored.data()) != 0));
      case dt::String: {
        std::size_t length = 0;
        if (column.SubType == st::WideString) {
          while (length < column.Size && ReadU16LE(stored.data() + 2 * length) != 0) ++length;
          length *= 2;
        } else {
          length = strnlen(reinterpret_cast<const char*>(stored.data()), column.Size);
        }
        value.Bytes.assign(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(length));
        return value;
      }
      default:
        stored.resize(FieldValueSize(field));
        value.Bytes = stored;
        return value;
    }
  }

  // The records as the text import gives them back: no BLOB value crosses.
  static std::vector<TRecord> WithoutBlobs(std::vector<TRecord> records) {
    for (TRecord& record : records) {
      for (std::size_t i = 0; i < record.size(); ++i) {
        if (Columns()[i].Type == dt::Blob) record[i] = {};
      }
    }
    return records;
  }

  static void ExpectRecords(const std::vector<TRecord>& actual, const std::vector<TRecord>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t r = 0; r < actual.size(); ++r) {
      for (std::size_t i = 0; i < Columns().size(); ++i) {
        ASSERT_EQ(actual[r][i], expected[r][i]) << "record " << r << ", field " << Columns()[i].Name << "\n"
                                                << Describe(expected[r]) << "\ncame back as\n"
                                                << Describe(actual[r]);
      }
    }
  }

  std::vector<const TFieldDescriptor*> AllFields(const TDataCursor& cursor) const {
    std::vector<const TFieldDescriptor*> fields;
    for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) fields.push_back(&cursor.GetFieldDesc(i));
    return fields;
  }

  // Exports source with options and imports the file into a fresh table.
  std::vector<TRecord> TextRoundTrip(TDataCursor& source, const TTextTransferOptions& options,
                                     std::int32_t exported) {
    EXPECT_EQ(source.ExportTable(File(), options, AllFields(source)), exported);
    auto target = Create("u");
    std::vector<const TFieldDescriptor*> fields = options.Headers ? std::vector<const TFieldDescriptor*>{}
                                                                  : AllFields(*target);
    EXPECT_EQ(target->ImportTable(File(), options, fields), exported);
    return Read(*target);
  }

  std::vector<TRecord> StreamRoundTrip(TDataCursor& source, TDataCursor::TStreamMode mode) {
    const std::vector<std::uint8_t> block = source.SaveToStream(mode);
    auto target = Create("s");
    target->LoadFromStream(block, mode);
    // A record-keeping load leaves the cursor as it was.
    target->Resync();
    return Read(*target);
  }

  std::string File() const { return Dir.File("data.txt"); }

  TempDir Dir;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Folder = nullptr;
};

const TTextTransferOptions kOptions[] = {
    {},
    {.Delimiter = ';', .Headers = true, .DecimalSeparator = ',', .DateFormat = "dd.mm.yyyy",
     .TimeFormat = "hh:nn:ss.zzz"},
    {.Delimiter = '\t', .DateFormat = "m/d/yyyy", .TimeFormat = "h:nn:ss.zzz AM/PM"},
};

TEST_F(TextTransferProperty, EveryValueComesBackExactly) {
  TRecordDraw draw(kSeed);
  std::vector<TRecord> model;
  auto source = Create("t");
  const int count = RecordCount();
  for (int i = 0; i < count; ++i) {
    model.push_back(draw.Record());
    Append(*source, model.back());
  }
  ASSERT_NO_FATAL_FAILURE(ExpectRecords(Read(*source), model));
  for (const TTextTransferOptions& options : kOptions) {
    SCOPED_TRACE(std::string("delimiter ") + options.Delimiter + ", " + options.DateFormat + " " +
                 options.TimeFormat);
    ASSERT_NO_FATAL_FAILURE(ExpectRecords(TextRoundTrip(*source, options, count), WithoutBlobs(model)));
  }
  for (const auto mode : {TDataCursor::TStreamMode::Plain, TDataCursor::TStreamMode::RecordKeeping}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ASSERT_NO_FATAL_FAILURE(ExpectRecords(StreamRoundTrip(*source, mode), model));
  }
}

// Each value no text carries, put into one record among others: the export
// stops at it with 11310 naming its field and its line, the lines before it
// give back their records, and a stream carries every record unchanged.
TEST_F(TextTransferProperty, ValuesWithoutATextAreRefusedNeverChanged) {
  const auto units = [](std::u16string text) {
    TValue v{.Null = false, .Bytes = std::vector<std::uint8_t>(text.size() * 2)};
    for (std::size_t i = 0; i < text.size(); ++i) WriteU16LE(v.Bytes.data() + 2 * i, text[i]);
    return v;
  };
  const auto chars = [](std::string text) { return TValue{.Null = false, .Bytes = {text.begin(), text.end()}}; };
  struct TCase {
    const char* Name;
    std::string Field;
    TValue Value;
  };
  const std::vector<TCase> cases = {
      {"a text holding CR", "Txt", chars("two\rlines")},
      {"a text holding LF", "Fix", chars("\n")},
      {"a wide character the code page lacks", "Wide", units(u"\u65E5\u672C x\u20AC")},
      {"a wide character outside the code page's letters", "Wide", units(u"A\u0100")},
      {"a float that is not a number", "F", Fixed(std::numeric_limits<double>::quiet_NaN())},
      {"an infinite float", "M", Fixed(-std::numeric_limits<double>::infinity())},
      {"bytes after a zero byte", "By", chars(std::string("a\0b\0\0\0\0\0", 8))},
      {"bytes holding LF", "VB", chars(std::string("ab\ncd\0\0\0\0\0\0\0", 12))},
      {"a date before the first day", "D", Fixed(std::int32_t{0})},
      {"a time past the day", "T", Fixed(std::int32_t{86400000})},
      {"a timestamp between two milliseconds", "TS", Fixed(86400000.0 * 700000 + 0.5)},
  };
  TRecordDraw draw(kSeed + 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto before = static_cast<std::size_t>(draw.Random()() % 6);
    std::vector<TRecord> model;
    for (std::size_t i = 0; i < before + 4; ++i) model.push_back(draw.Record());
    model[before][static_cast<std::size_t>(FieldOf(c.Field) - 1)] = c.Value;
    auto source = Create("t");
    for (const TRecord& record : model) Append(*source, record);
    ASSERT_NO_FATAL_FAILURE(ExpectRecords(Read(*source), model));

    for (const bool headers : {false, true}) {
      std::vector<const TFieldDescriptor*> fields = AllFields(*source);
      try {
        source->ExportTable(File(), {.Headers = headers}, fields);
        ADD_FAILURE() << "exported";
      } catch (const ETarnEngineError& error) {
        EXPECT_EQ(error.ErrorCode, err::ExportError);
        EXPECT_EQ(std::string(error.what()),
                  "Tarn Engine Error # 11310 An error occurred during the export from the table 't' - "
                  "Error exporting data value");
        EXPECT_EQ(error.ErrorFieldName, c.Field);
        EXPECT_EQ(error.ErrorLine, static_cast<int>(before) + (headers ? 2 : 1));
      }
      // The lines before the refused one are in the file, whole.
      auto target = Create("u");
      std::vector<const TFieldDescriptor*> read = headers ? std::vector<const TFieldDescriptor*>{} : AllFields(*target);
      EXPECT_EQ(target->ImportTable(File(), {.Headers = headers}, read), static_cast<std::int32_t>(before));
      const std::vector<TRecord> written(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(before));
      ASSERT_NO_FATAL_FAILURE(ExpectRecords(Read(*target), WithoutBlobs(written)));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectRecords(StreamRoundTrip(*source, TDataCursor::TStreamMode::Plain), model));
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

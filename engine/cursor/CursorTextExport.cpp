// TDataCursor: the export of the records a cursor sees to a delimited text
// file, one line per record.
//
// Every line is written so that the import reads it back value for value:
// a string is always enclosed in double quotes, every double quote in it
// doubled; any other value is enclosed the same way when the reader would
// take it apart unquoted (its text holds the delimiter or a quote, or
// starts with a blank, which the reader skips). A value whose text the
// import would not read back to the same value (a text holding CR or LF, a
// character the code page lacks, a text longer than the import takes, a
// date, time or float the formats cannot hold), a header name holding the
// delimiter and a line longer than the import's buffer cannot be read back
// at all: the export refuses them before the line is written, naming the
// line of the file the record would have had.
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/ImportParser.h"
#include "engine/cursor/ScanReadLock.h"
#include "engine/cursor/TextChunkReader.h"
#include "engine/cursor/TextLineWriter.h"
#include "engine/cursor/TextTransferValues.h"
#include "engine/storage/EngineFile.h"

namespace tarn {

namespace {

bool HoldsLineEnd(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// The import reads a line with its CR LF in one buffer.
constexpr std::size_t kMaxLineLength = TTextChunkReader::BufferSize - 2;
static_assert(TTextLineWriter::BufferSize == TTextChunkReader::BufferSize);

void AppendQuoted(std::string& line, const std::string& text) {
  line += '"';
  for (char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// The reader would not give the text back unquoted.
bool NeedsQuotes(const std::string& text, char delimiter) {
  return text.empty() || text.front() == ' ' || text.find(delimiter) != std::string::npos ||
         text.find_first_of("\"'") != std::string::npos;
}

// One export: its fields (the cursor's own descriptors, nullptr for an empty
// entry, which is written as an empty value) and the text of their values.
class TTextTableExport {
 public:
  TTextTableExport(TDataCursor& cursor, const TTextTransferOptions& options,
                   std::span<const TFieldDescriptor* const> fields)
      : FCursor(cursor), FOptions(options), FValues(options, cursor.GetLocaleID()) {
    bool anyField = false;
    for (const TFieldDescriptor* entry : fields) {
      // A descriptor names its field by number; the cursor's own copy says
      // how the value is stored.
      FFields.push_back(entry == nullptr ? nullptr : &cursor.GetFieldDesc(entry->FieldNumber));
      anyField = anyField || entry != nullptr;
    }
    if (!anyField) Raise("No fields specified for export data");
    CheckDelimiter();
  }

  // The header line (line 1 of the file), refused when a name would not be
  // read back.
  std::string HeaderLine() const {
    std::string line;
    for (std::size_t i = 0; i < FFields.size(); ++i) {
      if (i > 0) line += FOptions.Delimiter;
      const TFieldDescriptor* field = FFields[i];
      if (field == nullptr) continue;
      const std::string& name = field->FieldName;
      if (name.empty() || HoldsLineEnd(name) || NeedsQuotes(name, FOptions.Delimiter)) RaiseValueError(*field, 1);
      line += name;
    }
    CheckLength(line, 1);
    return line;
  }

  // The line of record, line lineNumber of the file; raises before
  // anything of it is written.
  std::string RecordLine(std::span<const std::uint8_t> record, std::int32_t lineNumber) {
    std::string line;
    for (std::size_t i = 0; i < FFields.size(); ++i) {
      if (i > 0) line += FOptions.Delimiter;
      if (FFields[i] != nullptr) AppendValue(line, *FFields[i], record, lineNumber);
    }
    CheckLength(line, lineNumber);
    return line;
  }

 private:
  void AppendValue(std::string& line, const TFieldDescriptor& field, std::span<const std::uint8_t> record,
                   std::int32_t lineNumber) {
    if (field.DataType == dt::Blob) return;
    FValue.assign(FieldValueSize(field), 0);
    if (FCursor.FieldAccess().ReadFieldValue(field, record, FValue.data())) return;
    std::string text;
    if (!FValues.ToText(field, FValue.data(), text) || HoldsLineEnd(text) ||
        !FValues.ReadsBack(field, FValue.data(), text))
      RaiseValueError(field, lineNumber);
    if (field.DataType == dt::String || NeedsQuotes(text, FOptions.Delimiter)) {
      AppendQuoted(line, text);
    } else {
      line += text;
    }
  }

  // The delimiters the import's tokenizer refuses are refused here, with
  // its message, so that every file written can be read back.
  void CheckDelimiter() const {
    TImportParser parser(&FCursor);
    parser.SetErrorCode(err::ExportError);
    parser.SetDatabaseName(FCursor.GetDatabaseName());
    parser.SetTableName(FCursor.GetDisplayName());
    parser.SetContextText("export data");
    parser.SetDelimiter(FOptions.Delimiter);
  }

  void CheckLength(const std::string& line, std::int32_t lineNumber) const {
    if (line.size() > kMaxLineLength) {
      Raise("Line longer than " + std::to_string(TTextChunkReader::BufferSize) + " bytes with its line end",
            lineNumber);
    }
  }

  [[noreturn]] void Raise(const std::string& detail, std::int32_t lineNumber = 0) const {
    TErrorArgs args = FCursor.ErrorArgs();
    args.Message = detail;
    args.Line = lineNumber;
    RaiseError(err::ExportError, args);
  }

  [[noreturn]] void RaiseValueError(const TFieldDescriptor& field, std::int32_t lineNumber) const {
    TErrorArgs args = FCursor.ErrorArgs();
    args.Field = field.FieldName;
    args.Message = "Error exporting data value";
    args.Line = lineNumber;
    RaiseError(err::ExportError, args);
  }

  TDataCursor& FCursor;
  const TTextTransferOptions& FOptions;
  TTextValueConverter FValues;
  std::vector<const TFieldDescriptor*> FFields;
  std::vector<std::uint8_t> FValue;
};

}  // namespace

std::int32_t TDataCursor::ExportTable(const std::string& fileName, const TTextTransferOptions& options,
                                      std::span<const TFieldDescriptor* const> fields) {
  TTextTableExport exporter(*this, options, fields);
  const std::string header = options.Headers ? exporter.HeaderLine() : std::string();
  TEngineFile file(FDirectory.Engine);
  file.FileName = fileName;
  file.CreateNew();
  std::int32_t written = 0;
  {
    TTextLineWriter writer(file);
    if (options.Headers) writer.WriteLine(header);
    SetToBegin();
    const std::int32_t total = GetRecordCount();
    TProgressReporter progress = NewProgressReporter(total);
    std::vector<std::uint8_t> record(FRecordSize, 0);
    TScanReadLock scanLock(*this, total);
    for (;;) {
      const TEngineErrorCode result = GetNextRecord(record.data());
      if (result == err::EndOfTable) break;
      if (result != ReadOK) RaiseReadResult(result);
      const std::int32_t lineNumber = written + (options.Headers ? 2 : 1);
      writer.WriteLine(exporter.RecordLine(record, lineNumber));
      ++written;
      progress.Advance(written);
      scanLock.Step();
    }
    writer.Flush();
    progress.Finish();
  }
  file.Close();
  return written;
}

}  // namespace tarn

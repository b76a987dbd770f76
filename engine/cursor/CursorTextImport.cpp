// TDataCursor: the import of a delimited text file, one new record per line
// that holds a value or a delimiter.
//
// The file is read in chunks of whole lines (TTextChunkReader) and each
// chunk split into tokens by the import tokenizer, whose errors carry the
// line and column in the file. A zero byte anywhere before the end of the
// file is an invalid value, not the end of the data: the lines after it are
// never silently dropped. Records appended before an error stay.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/ImportParser.h"
#include "engine/cursor/TextChunkReader.h"
#include "engine/cursor/TextTransferValues.h"
#include "engine/storage/EngineFile.h"

namespace tarn {

namespace {

// One import: the field list, the record being filled and the state of the
// line being read.
class TTextTableImport {
 public:
  // fields: the caller's list, read here; with Headers it is filled from
  // the header line instead.
  TTextTableImport(TDataCursor& cursor, const TTextTransferOptions& options,
                   std::vector<const TFieldDescriptor*>& fields)
      : FCursor(cursor),
        FParser(&cursor),
        FValues(options, cursor.GetLocaleID()),
        FCallerFields(fields),
        FHeaderPending(options.Headers),
        FImage(cursor.GetRecordSize(), 0) {
    FParser.SetErrorCode(err::ImportError);
    FParser.SetDatabaseName(cursor.GetDatabaseName());
    FParser.SetTableName(cursor.GetDisplayName());
    FParser.SetContextText("import data");
    FParser.SetDelimiter(options.Delimiter);
    if (FHeaderPending) {
      FCallerFields.clear();
    } else {
      // A descriptor names its field by number; the cursor's own copy says
      // how the value is stored.
      for (const TFieldDescriptor* entry : FCallerFields) {
        const TFieldDescriptor* field = entry == nullptr ? nullptr : &cursor.GetFieldDesc(entry->FieldNumber);
        // A field listed twice would take the later of its two values.
        if (IsListed(field)) RaiseDuplicate(*field);
        FFields.push_back(field);
      }
      FHasField = AnyField();
    }
    FCursor.InitRecord(FImage);
  }

  // Reads the lines of one chunk; lastChunk: the chunk ends the file, and
  // its end of data ends the last line.
  void ReadChunk(const TTextChunkReader& chunk, bool lastChunk) {
    FParser.SetText(chunk.Text(), FLine);
    std::size_t lineEnds = 0;
    while (lastChunk || lineEnds < chunk.LineEnds()) {
      const std::uint8_t token = FParser.NextToken();
      if (token != TImportParser::ttEndOfText && !FHeaderPending && !FHasField) {
        FParser.RaiseError("No fields specified");
      }
      switch (token) {
        case TImportParser::ttEndOfText:
          // The tokenizer stops at the first zero byte. Reading a chunk that
          // is not the last stops at its last line end, before the zero
          // behind it; so this is the end of the data only when it is the
          // zero behind the last chunk.
          if (!lastChunk || chunk.HoldsZeroByte()) FParser.RaiseInvalidValue();
          EndLine();
          return;
        case TImportParser::ttCarriageReturn:
          if (FParser.NextToken() != TImportParser::ttLineFeed) FParser.RaiseExpectedChar('\n');
          [[fallthrough]];
        case TImportParser::ttLineFeed:
          EndLine();
          FParser.NewLine();
          ++lineEnds;
          break;
        case TImportParser::ttValue:
        case TImportParser::ttApostropheValue:
        case TImportParser::ttQuotedValue:
          ReadValue();
          break;
        default:
          // The delimiter: the next value goes to the next field.
          FLineHasContent = true;
          FValueRead = false;
          ++FColumn;
          break;
      }
    }
    FLine = FParser.Line();
  }

  // A line longer than the reader's buffer, at the line after the last one
  // read.
  [[noreturn]] void RaiseLineTooLong() {
    FParser.SetText("", FLine);
    FParser.RaiseError("Line longer than " + std::to_string(TTextChunkReader::BufferSize) +
                       " bytes with its line end");
  }

  std::int32_t GetCount() const { return FCount; }

 private:
  bool AnyField() const {
    for (const TFieldDescriptor* entry : FFields) {
      if (entry != nullptr) return true;
    }
    return false;
  }

  bool IsListed(const TFieldDescriptor* field) const {
    return field != nullptr && std::find(FFields.begin(), FFields.end(), field) != FFields.end();
  }

  // A field list given by the caller names field twice: refused before
  // anything is read, at no line of the file.
  [[noreturn]] void RaiseDuplicate(const TFieldDescriptor& field) const {
    RaiseError(err::ImportError, {.Database = FCursor.GetDatabaseName(),
                                  .Table = FCursor.GetDisplayName(),
                                  .Field = field.FieldName,
                                  .Message = "Duplicate " + field.FieldName + " column not allowed in import data"});
  }

  void ReadValue() {
    // Two values with no delimiter between them ("a"b) would put the second
    // into the first one's field.
    if (FValueRead) FParser.RaiseExpectedChar(FParser.Delimiter());
    FValueRead = true;
    std::string text = FParser.GetTokenValue();
    if (text.size() > MaxImportValueLength) text.resize(MaxImportValueLength);
    if (FHeaderPending) {
      // Positions follow the columns: an empty header column skips its
      // column in the lines below.
      if (FFields.size() <= FColumn) FFields.resize(FColumn + 1, nullptr);
      const TFieldDescriptor& field = FCursor.GetFieldDescByName(text);
      // A field named twice would take the later of its two values.
      if (IsListed(&field)) FParser.RaiseError("Duplicate " + field.FieldName + " column not allowed");
      FFields[FColumn] = &field;
      return;
    }
    if (FColumn >= FFields.size()) FParser.RaiseError("Invalid number of fields");
    const TFieldDescriptor* field = FFields[FColumn];
    if (field == nullptr) return;
    FLineHasContent = true;
    if (field->DataType == dt::Blob) {
      FCursor.FieldAccess().WriteFieldValue(*field, FImage, true, false, nullptr);
      return;
    }
    if (!FValues.FromText(*field, text)) FParser.RaiseInvalidValue();
    FCursor.FieldAccess().WriteFieldValue(*field, FImage, false, false, FValues.Value());
  }

  void EndLine() {
    if (FHeaderPending) {
      FHeaderPending = false;
      FHasField = AnyField();
      if (!FHasField) FParser.RaiseError("No fields specified");
      FCallerFields = FFields;
    } else if (FLineHasContent) {
      FCursor.AppendRecord(FImage.data(), {.Reposition = false});
      ++FCount;
    }
    FCursor.InitRecord(FImage);
    FLineHasContent = false;
    FValueRead = false;
    FColumn = 0;
  }

  TDataCursor& FCursor;
  TImportParser FParser;
  TTextValueConverter FValues;
  std::vector<const TFieldDescriptor*>& FCallerFields;
  // The cursor's descriptors of the columns, nullptr for a column skipped.
  std::vector<const TFieldDescriptor*> FFields;
  bool FHasField = false;
  bool FHeaderPending;
  std::vector<std::uint8_t> FImage;
  // The line of the file the next chunk starts with.
  std::int32_t FLine = 1;
  std::size_t FColumn = 0;
  bool FLineHasContent = false;
  bool FValueRead = false;
  std::int32_t FCount = 0;
};

// Resynchronises the cursor with its table when the import ends, also after
// a failure: the records appended so far are the table's.
class TResyncAtEnd {
 public:
  explicit TResyncAtEnd(TDataCursor& cursor) : FCursor(cursor) {}
  ~TResyncAtEnd() {
    try {
      FCursor.Resync();
    } catch (...) {
      // The failure that ended the import is the one reported.
    }
  }
  TResyncAtEnd(const TResyncAtEnd&) = delete;
  TResyncAtEnd& operator=(const TResyncAtEnd&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace

std::int32_t TDataCursor::ImportTable(const std::string& fileName, const TTextTransferOptions& options,
                                      std::vector<const TFieldDescriptor*>& fields) {
  TEngineFile file(FDirectory.Engine);
  file.FileName = fileName;
  file.ReadOnly = true;
  file.Open();
  TTextChunkReader reader(file);
  TTextTableImport importer(*this, options, fields);
  TResyncAtEnd resync(*this);
  TProgressReporter progress = NewProgressReporter(reader.FileSize());
  for (;;) {
    const TTextChunk chunk = reader.Next();
    if (chunk == TTextChunk::End) break;
    if (chunk == TTextChunk::LineTooLong) importer.RaiseLineTooLong();
    importer.ReadChunk(reader, chunk == TTextChunk::LastLines);
    progress.Advance(reader.BytesRead());
    if (chunk == TTextChunk::LastLines) break;
  }
  progress.Finish();
  file.Close();
  return importer.GetCount();
}

}  // namespace tarn

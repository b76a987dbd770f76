// TDataCursor: giving an existing table a new structure and keeping its data.
//
// The alteration takes the cheapest way that is enough (TAlterWay): rewrite
// the stored definitions, build the changed indexes again, or copy every
// record into a new table and swap its files in (CursorAlterRebuild.cpp).
// Whatever cannot be carried over is put to the data-lost routine; its stop
// leaves the table as it was.
//
// An index rebuild works in copies of the table's files (IndexChangeGuards.h)
// under the table write lock: the records whose keys cannot go in are only
// noted while the walk runs, put to the data-lost routine once each index
// is built, and deleted once every index is built. A stop drops the copies
// and every file of the table stays as it was; a process killed meanwhile
// leaves the old files, or, once the copies were swapped in, the new ones.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/FreeIndexPages.h"
#include "engine/cursor/IndexChangeGuards.h"
#include "engine/cursor/RecordDefaults.h"
#include "engine/cursor/TableAlter.h"
#include "engine/cursor/TextParamsFileStore.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"

namespace tarn {

namespace {

// Closes the cursor at the end of the alteration, also when it fails; the
// failure that is passing is the one to report.
class TAlterCloser {
 public:
  explicit TAlterCloser(TDataCursor& cursor) : FCursor(cursor) {}
  ~TAlterCloser() {
    try {
      FCursor.Close();
    } catch (...) {
    }
  }
  TAlterCloser(const TAlterCloser&) = delete;
  TAlterCloser& operator=(const TAlterCloser&) = delete;

 private:
  TDataCursor& FCursor;
};

bool SameWords(const TLocaleStringList& a, const TLocaleStringList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    if (a.Strings(i) != b.Strings(i)) return false;
  }
  return true;
}

bool SameTextParams(const TTextIndexParams& a, const TTextIndexParams& b) {
  return SameWords(a.GetStopWords(), b.GetStopWords()) && a.GetSpaceChars() == b.GetSpaceChars() &&
         a.GetIncludeChars() == b.GetIncludeChars();
}

std::vector<std::string> WordsOf(const TLocaleStringList& list) {
  std::vector<std::string> words;
  for (int i = 0; i < list.Count(); ++i) words.push_back(list.Strings(i));
  return words;
}

// A record an index build could not take, as the build would ask about it.
struct TNotedLoss {
  TDataLossCause Cause;
  std::string Context;
};

const TFieldDescriptor* FieldWithNumber(const std::vector<TFieldDescriptor>& fields, std::int16_t number) {
  for (const TFieldDescriptor& field : fields) {
    if (field.FieldNumber == number) return &field;
  }
  return nullptr;
}

}  // namespace

bool TDataCursor::AlterTable(TAlterTableArguments arguments) {
  CommitPendingTransaction();
  RequireClosed();
  arguments.IndexPageSize = RoundUpToMultipleOf8(arguments.IndexPageSize);
  arguments.BlobBlockSize = RoundUpToMultipleOf8(arguments.BlobBlockSize);
  // Held by value: closing the cursor clears its slot before the last
  // report.
  const TProgressCallback progressCallback = FProgressCallback;
  void* const progressData = FProgressData;
  Open({.Exclusive = true, .NaturalOrderOnOpen = true, .Internal = true});
  TAlterCloser closer(*this);
  RequireWritable();
  ValidateTableDefinition({.LocaleID = arguments.LocaleID,
                           .Encrypted = arguments.Encrypted,
                           .Password = arguments.Password,
                           .IndexPageSize = arguments.IndexPageSize,
                           .BlobBlockSize = arguments.BlobBlockSize},
                          {}, arguments.Structure, ErrorArgs());
  const TTextIndexParams textParams = CompleteAlteredTextParams(arguments);
  TProgressReporter progress(progressCallback, progressData, FDirectory.Session.GetProgressStep(),
                             Table().GetPhysicalRecordCount());
  bool completed = true;
  const TAlterWay way = ChooseAlterWay(arguments, textParams);
  switch (way) {
    case TAlterWay::Definitions:
      RewriteDefinitions(arguments);
      break;
    case TAlterWay::Indexes:
      completed = RebuildAlteredIndexes(arguments, textParams);
      break;
    case TAlterWay::FullRebuild:
      completed = RebuildAlteredTable(arguments, textParams, progress);
      break;
  }
  // Each index build reports its own progress to 100.
  if (way != TAlterWay::Indexes) progress.Finish();
  return completed;
}

TTextIndexParams TDataCursor::CompleteAlteredTextParams(const TAlterTableArguments& arguments) {
  const TTextIndexParams& current = GetTextIndexParams();
  const TTextIndexSettings& given = arguments.TextSettings;
  TLocaleStringList words;
  for (const std::string& word : given.StopWords ? *given.StopWords : WordsOf(current.GetStopWords())) {
    words.Add(word);
  }
  TTextIndexParams params;
  params.Set(arguments.LocaleID, &words, given.SpaceChars.IsEmpty() ? current.GetSpaceChars() : given.SpaceChars,
             given.IncludeChars.IsEmpty() ? current.GetIncludeChars() : given.IncludeChars);
  return params;
}

TAlterWay TDataCursor::ChooseAlterWay(const TAlterTableArguments& arguments, const TTextIndexParams& textParams) {
  const std::vector<TFieldDescriptor>& fields = arguments.Structure.Fields;
  const bool passwordChanged = arguments.Encrypted && arguments.Password != Table().GetPassword();
  if (arguments.Encrypted != Table().IsEncrypted() || passwordChanged ||
      arguments.IndexPageSize != Table().GetIndexPageSize() ||
      arguments.BlobBlockSize != Table().GetBlobBlockSize() || arguments.LocaleID != Table().GetLocaleID() ||
      static_cast<std::int32_t>(fields.size()) != GetFieldCount()) {
    return TAlterWay::FullRebuild;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (FieldDefinitionChanged(*Table().GetFieldDef(static_cast<std::int32_t>(i + 1)), fields[i])) {
      return TAlterWay::FullRebuild;
    }
  }
  const bool countChanged = arguments.Structure.Indexes.size() != Table().GetSecondaryIndexCount() + 1u;
  return countChanged || !AlteredIndexes(arguments, textParams).empty() ? TAlterWay::Indexes
                                                                        : TAlterWay::Definitions;
}

std::vector<std::uint8_t> TDataCursor::AlteredIndexes(const TAlterTableArguments& arguments,
                                                      const TTextIndexParams& textParams) {
  const TTableStructure& structure = arguments.Structure;
  const auto currentField = [this](std::int16_t n) -> const TFieldDescriptor* {
    return Table().GetFieldDefByNumber(n);
  };
  std::vector<std::uint8_t> altered;
  const std::size_t current = Table().GetSecondaryIndexCount();
  for (std::size_t n = 0; n < structure.Indexes.size(); ++n) {
    // An index beyond the current count is new, and built like a changed one.
    if (n > current || IndexDefinitionChanged(Table().GetIndexDef(static_cast<std::uint8_t>(n)),
                                              structure.Indexes[n], currentField, structure.Fields, ErrorArgs())) {
      altered.push_back(static_cast<std::uint8_t>(n));
    }
  }
  const TIndexDescriptor& text = Table().GetIndexDef(TextIndexNumber);
  bool textChanged =
      text.KeyFields != structure.TextIndex.KeyFields || !SameTextParams(GetTextIndexParams(), textParams);
  for (const std::int16_t number : text.KeyFields) {
    if (number == 0 || textChanged) break;
    const TFieldDescriptor* next = FieldWithNumber(structure.Fields, number);
    if (next == nullptr) {
      RaiseError(err::InvalidFieldName,
                 {.Database = GetDatabaseName(), .Table = GetDisplayName(), .Field = std::to_string(number)});
    }
    textChanged = FieldDefinitionChanged(*currentField(number), *next);
  }
  if (textChanged) altered.push_back(TextIndexNumber);
  return altered;
}

void TDataCursor::RewriteAlteredDefinitions(const TAlterTableArguments& arguments) {
  const TTableStructure& structure = arguments.Structure;
  for (std::size_t i = 0; i < structure.Fields.size(); ++i) {
    Table().UpdateFieldDef(static_cast<std::int32_t>(i + 1), structure.Fields[i]);
  }
  for (std::size_t n = 0; n < structure.Indexes.size(); ++n) {
    Table().UpdateIndexDef(static_cast<std::uint8_t>(n), structure.Indexes[n]);
  }
  Table().UpdateIndexDef(TextIndexNumber, structure.TextIndex);
  const std::int32_t lastAutoInc = std::max(Table().GetLastAutoIncValue(), arguments.LastAutoIncValue);
  Table().SetTableProperties(arguments.LocaleID, arguments.UserMajorVersion, lastAutoInc, arguments.BlobBlockSize,
                             arguments.IndexPageSize, arguments.Description.substr(0, 100), arguments.Encrypted,
                             arguments.Password, arguments.UserMinorVersion);
}

void TDataCursor::RewriteDefinitions(const TAlterTableArguments& arguments) {
  RewriteAlteredDefinitions(arguments);
  FlushBuffers({.Force = true, .DataHeaderChanged = true, .IndexHeaderChanged = true});
}

bool TDataCursor::RebuildAlteredIndexes(const TAlterTableArguments& arguments, const TTextIndexParams& textParams) {
  // Decided before anything changes: 9985 leaves the table untouched.
  const std::vector<std::uint8_t> altered = AlteredIndexes(arguments, textParams);
  const TTableStructure& structure = arguments.Structure;
  const auto wanted = static_cast<std::uint8_t>(structure.Indexes.size() - 1);
  TIndexChangeLock lock(*this);
  TIndexChangeFiles files(Table(), FDirectory.Path);
  for (std::uint8_t n = Table().GetSecondaryIndexCount(); n > wanted; --n) DeleteIndexNumber(n, false, true);
  std::vector<std::uint8_t> built;
  bool rebuildText = false;
  for (const std::uint8_t n : altered) {
    if (n == TextIndexNumber) {
      rebuildText = true;
    } else if (n > Table().GetSecondaryIndexCount()) {
      Table().AddSecondaryIndex(structure.Indexes[n]);
      built.push_back(n);
    } else {
      TIndexFilePageStore store(Table().Standard().Index, n, this);
      FreeIndexPages(store, Table().GetIndexRoot(n));
      Table().SetIndexDef(n, structure.Indexes[n]);
      built.push_back(n);
    }
  }
  if (rebuildText) {
    TIndexFilePageStore store(Table().Standard().Index, TextIndexNumber, this);
    FreeIndexPages(store, Table().GetIndexRoot(TextIndexNumber));
    Table().SetIndexDef(TextIndexNumber, structure.TextIndex);
    TTextIndexParams written = textParams;
    TTextParamsFileStore params(Table().Standard().Index, this);
    written.Write(params);
    FTextParams.Reset();
  }

  // The indexes are built in the cache with every refused record only
  // noted; the routine is asked about them afterwards, in the same order,
  // so that its stop drops the cached changes before any reached the disk.
  std::vector<TNotedLoss> noted;
  const TDataLostCallback note = [&noted](void*, TDataLossCause cause, const std::string& context, bool&, bool&) {
    noted.push_back({cause, context});
  };
  TDataLostAsker noting(note, nullptr);
  TDataLostAsker asker = NewDataLostAsker();
  // Each record left out, with the index it was left out of.
  std::vector<std::pair<std::int32_t, std::uint8_t>> lost;
  for (const std::uint8_t n : built) {
    std::vector<std::int32_t> lostHere;
    noted.clear();
    BuildIndexKeys(n, noting, lostHere);
    for (const TNotedLoss& loss : noted) {
      if (!asker.Ask(loss.Cause, loss.Context)) {
        files.Discard();
        FTextParams.Reset();
        return false;
      }
    }
    for (const std::int32_t number : lostHere) {
      // A record left out of two indexes has keys in neither, which no
      // single removal mends: the rebuild stops rather than guess.
      const auto earlier =
          std::find_if(lost.begin(), lost.end(), [number](const auto& entry) { return entry.first == number; });
      if (earlier != lost.end()) {
        RaiseError(err::DuplicateKey,
                   {.Database = GetDatabaseName(), .Table = GetDisplayName(), .Index = Table().GetIndexDef(n).Name});
      }
      lost.emplace_back(number, n);
    }
  }
  if (rebuildText) IndexAllRecordWords();
  // The definitions and the records left out change the data file (and the
  // BLOB file): from here on those are changed in copies too.
  files.IncludeRecords(!lost.empty() && Table().HasBlobFields());
  // Every index is built: the records left out go now. Each has its keys
  // in every index but the one it was left out of, and its words.
  for (const auto& [number, index] : lost) DropLostRecord(number, index);
  RewriteAlteredDefinitions(arguments);
  FlushBuffers({.Force = true,
                .DataHeaderChanged = true,
                .IndexHeaderChanged = true,
                .BlobHeaderChanged = !lost.empty() && Table().HasBlobFields()});
  files.Commit();
  return true;
}

void TDataCursor::IndexAllRecordWords() {
  TProgressReporter progress = NewProgressReporter(Table().GetPhysicalRecordCount());
  std::vector<std::uint8_t> record;
  for (std::uint32_t r = 1; r <= Table().GetPhysicalRecordCount(); ++r) {
    if (ReadPhysicalRecord(r, record)) IndexRecordWords(record, static_cast<std::int32_t>(r));
    progress.Advance(r);
  }
  progress.Finish();
}

void TDataCursor::InitRecord(std::span<std::uint8_t> record) const { tarn::InitRecord(*FFields, record, *FAccess); }

}  // namespace tarn

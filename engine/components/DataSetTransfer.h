// The work behind a table's or query's import, export and stream transfers,
// done on the cursor the dataset hands over (its own open cursor, or a
// private one opened for the transfer). What the dataset does around it
// (browse mode, its use of the database, events, resynchronising) stays
// with the dataset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/TextTransferValues.h"
#include "engine/storage/FieldDescriptor.h"

namespace dataset {
class TStream;
}

namespace tarn {

class TDataCursor;

// Private copies of the field descriptors a text transfer names, in the
// order named, of any number. The copies live as long as the list, so the
// cursor's operation may hold their addresses.
class TTransferFieldList {
 public:
  // What a listed name that the cursor lacks does: an import leaves the
  // column out, an export refuses the list (engine error 9985).
  enum class TUnknownName : std::uint8_t { Skip, Refuse };

  // Every field of the cursor, in field order.
  static TTransferFieldList AllFields(const TDataCursor& cursor);
  static TTransferFieldList NamedFields(const TDataCursor& cursor, const std::vector<std::string>& names,
                                        TUnknownName unknown);

  std::size_t GetCount() const { return FFields.size(); }
  const TFieldDescriptor& GetField(std::size_t index) const { return *FFields.at(index); }
  // The addresses of the copies, as the cursor's text transfers take them.
  std::vector<const TFieldDescriptor*> Pointers() const;

 private:
  void AddCopy(const TFieldDescriptor& field) { FFields.push_back(std::make_unique<TFieldDescriptor>(field)); }

  std::vector<std::unique_ptr<TFieldDescriptor>> FFields;
};

// Appends the records of the delimited-text file to the cursor's table and
// answers how many. Without headers the columns are FieldNames (the names
// the cursor lacks skipped) or, for nullptr, every field in order; with
// headers the file's first line names them and FieldNames is not used.
std::int32_t ImportCursorText(TDataCursor& cursor, const std::string& fileName, const TTextTransferOptions& options,
                              const std::vector<std::string>* fieldNames);

// Writes the records the cursor sees to the delimited-text file and answers
// how many. The columns are FieldNames, each of which must name a field
// (engine error 9985 before the file is touched), or, for nullptr, every
// field in order.
std::int32_t ExportCursorText(TDataCursor& cursor, const std::string& fileName, const TTextTransferOptions& options,
                              const std::vector<std::string>* fieldNames);

// Appends the records of the whole stream (read from its start, wherever
// its position stands) as new records, in the engine's plain stream form.
void LoadCursorFromStream(TDataCursor& cursor, dataset::TStream& stream);

// Replaces the stream's contents with the records the cursor sees, in the
// engine's plain stream form; the position ends after them.
void SaveCursorToStream(TDataCursor& cursor, dataset::TStream& stream);

}  // namespace tarn

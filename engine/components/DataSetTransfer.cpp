/*
 * Moves records between a cursor and a text file or a stream. Text transfers first settle their
 * columns as a list of private descriptor copies, then hand the addresses of those copies to the
 * cursor, which does the reading or writing. Stream transfers pass the whole content through one
 * block in memory. The column list must outlive the cursor call that uses its addresses.
 */
#include "engine/components/DataSetTransfer.h"

#include <span>

#include "dataset/Stream.h"
#include "engine/cursor/DataCursor.h"

namespace tarn {

// ---- TTransferFieldList ----

TTransferFieldList TTransferFieldList::AllFields(const TDataCursor& cursor) {
  TTransferFieldList list;
  // Field positions count from 1, so the last one equals the field count.
  for (std::int32_t position = 1; position <= cursor.GetFieldCount(); ++position)
    list.AddCopy(cursor.GetFieldDesc(position));
  return list;
}

TTransferFieldList TTransferFieldList::NamedFields(const TDataCursor& cursor, const std::vector<std::string>& names,
                                                   TUnknownName unknown) {
  TTransferFieldList list;
  // A name listed twice is copied twice, since nothing here looks for duplicates.
  for (const std::string& name : names) {
    if (unknown == TUnknownName::Skip && !cursor.HasField(name)) continue;
    // Raises 9985 naming the field when the cursor has none of that name.
    list.AddCopy(cursor.GetFieldDescByName(name));
  }
  return list;
}

std::vector<const TFieldDescriptor*> TTransferFieldList::Pointers() const {
  std::vector<const TFieldDescriptor*> pointers;
  pointers.reserve(FFields.size());
  for (const auto& field : FFields) pointers.push_back(field.get());
  return pointers;
}

// ---- Text transfers ----

std::int32_t ImportCursorText(TDataCursor& cursor, const std::string& fileName, const TTextTransferOptions& options,
                              const std::vector<std::string>* fieldNames) {
  // With headers the cursor fills the list from the file's first line.
  TTransferFieldList fields;
  if (!options.Headers) {
    fields = fieldNames == nullptr
                 ? TTransferFieldList::AllFields(cursor)
                 : TTransferFieldList::NamedFields(cursor, *fieldNames, TTransferFieldList::TUnknownName::Skip);
  }
  // The vector is not const because the import may fill it: with headers it goes in empty.
  std::vector<const TFieldDescriptor*> pointers = fields.Pointers();
  return cursor.ImportTable(fileName, options, pointers);
}

std::int32_t ExportCursorText(TDataCursor& cursor, const std::string& fileName, const TTextTransferOptions& options,
                              const std::vector<std::string>* fieldNames) {
  const TTransferFieldList fields =
      fieldNames == nullptr
          ? TTransferFieldList::AllFields(cursor)
          : TTransferFieldList::NamedFields(cursor, *fieldNames, TTransferFieldList::TUnknownName::Refuse);
  const std::vector<const TFieldDescriptor*> pointers = fields.Pointers();
  return cursor.ExportTable(fileName, options, pointers);
}

// ---- Streams ----

void LoadCursorFromStream(TDataCursor& cursor, dataset::TStream& stream) {
  const std::int64_t size = stream.GetSize();
  // A size of zero or less gives an empty block, which is still handed to the cursor.
  std::vector<std::uint8_t> block(size > 0 ? static_cast<std::size_t>(size) : 0);
  stream.SetPosition(0);
  std::size_t filled = 0;
  while (filled < block.size()) {
    // One read may give less than was asked: of 100 bytes, 60 may come first and 40 on the next
    // turn.
    const std::size_t n = stream.Read(block.data() + filled, block.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  // A stream that gave fewer bytes than its size claims: the load sees what
  // was there and reports a truncated block as a format fault.
  block.resize(filled);
  cursor.LoadFromStream(block, TDataCursor::TStreamMode::Plain);
}

void SaveCursorToStream(TDataCursor& cursor, dataset::TStream& stream) {
  // The block is complete before the stream is touched, so a failure while collecting the records
  // leaves the old contents in place.
  const std::vector<std::uint8_t> block = cursor.SaveToStream(TDataCursor::TStreamMode::Plain);
  // Emptying the stream first keeps old bytes from remaining behind a shorter block.
  stream.SetSize(0);
  stream.SetPosition(0);
  stream.Write(block.data(), block.size());
}

}  // namespace tarn

// The stream through which a memo, graphic or BLOB field of an engine
// dataset is read and written. It works in place on the cursor's open BLOB
// value in the record buffer the dataset's state chooses: the stream copies
// nothing whole, and a changed value reaches the BLOB file only when the
// record is posted.
//
// A value opened for writing stays open in its record buffer after the
// stream is gone, so that a second stream of the same edit continues on it;
// the post writes it, the cancel gives it back. The dataset's RecordBlobs
// decides when each value goes back; a stream that outlives its record
// buffer or cursor (the dataset closed) reads and writes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dataset/BlobField.h"
#include "dataset/Stream.h"

namespace tarn {

class TDataCursor;
class TTarnBaseDataSet;

class TTarnBlobStream : public dataset::TStream {
 public:
  // Without a record buffer in the dataset's state the stream stays
  // unopened: it reads and writes nothing and has size 0. Writing needs a
  // field that is not read-only ("Field '%s' cannot be modified") and an
  // engine dataset in edit, insert or set-key ("Table is not in edit or
  // insert mode"), both checked before anything is opened; other datasets
  // (a trigger's record) read instead. Mode Write empties the value.
  TTarnBlobStream(dataset::TBlobField& field, dataset::TBlobStreamMode mode);
  // A stream that changed the value marks the field modified and sends the
  // field-change event (a failure of which goes to the dataset's exception
  // handling); a value not kept for a later post is given back.
  ~TTarnBlobStream() override;
  TTarnBlobStream(const TTarnBlobStream&) = delete;
  TTarnBlobStream& operator=(const TTarnBlobStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  // A position below 0, or past the largest offset a value has, is refused:
  // the position stays and is answered.
  std::int64_t Seek(std::int64_t offset, dataset::TSeekOrigin origin) override;
  std::int64_t GetSize() override;
  // Grows the value with zeros or cuts it; a negative size is refused.
  void SetSize(std::int64_t size) override;
  // Cuts the value at the position.
  void Truncate();

 private:
  std::span<std::uint8_t> Record() const;
  // The field number is the table's (a trigger's record), not the
  // cursor's position.
  bool TableNumbering() const;
  // The state in which a read value is given back at once.
  bool ReadsAside() const;

  // Opened, and its record buffer and cursor still there.
  bool Alive() const { return FOpened && !FLifetime.expired(); }

  dataset::TBlobField& FField;
  TTarnBaseDataSet& FDataSet;
  TDataCursor* FCursor = nullptr;
  std::uint8_t* FRecord = nullptr;
  std::int32_t FFieldNo = 0;
  std::int64_t FPosition = 0;
  bool FOpened = false;
  std::weak_ptr<const char> FLifetime;
  bool FModified = false;
};

}  // namespace tarn

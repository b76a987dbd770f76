// The BLOB values an engine dataset holds open on its cursor, and the one
// place that decides when each goes back.
//
// A value is opened into a record buffer: the cursor puts a handle to its
// open buffer into the field's slot and counts the opens; giving the last
// one back puts the stored reference back and drops any change not
// written. The rules:
//   - A stream gives back its own open when it ends, unless the value
//     belongs to the edit: one changed in the edit's record stays open
//     there for the post, and for later streams of the same edit. A value
//     read aside (the old values, a filter's record) always goes back.
//   - The edit's values go back together when the edit ends: after a post
//     or an added record (which wrote them), a cancel (which drops their
//     changes), a delete that went through, or when the dataset closes. A
//     refused post or delete ends nothing: the edit keeps them, changes
//     included, for the next post or cancel.
//   - One field's value goes back alone when the framework clears that
//     field's buffers.
// Giving back first asks the cursor whether the record still holds an open
// value, so none is given back twice.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/cursor/DataCursor.h"

namespace tarn {

class TRecordBlobs {
 public:
  TRecordBlobs() = default;
  // An edit still on ends here, a failure swallowed: a destructor passes
  // nothing on. The dataset ends its edit before its cursor or buffers go.
  ~TRecordBlobs();
  TRecordBlobs(const TRecordBlobs&) = delete;
  TRecordBlobs& operator=(const TRecordBlobs&) = delete;

  // Fields numbered as the table numbers them (a trigger's record), not by
  // their position in the cursor's list.
  bool GetTableNumbering() const { return FTableNumbering; }
  void SetTableNumbering(bool value) { FTableNumbering = value; }

  // Opens field's value in record for a stream: one more open count.
  void Open(TDataCursor& cursor, std::int32_t field, std::span<std::uint8_t> record, TBlobOpenMode mode) const;
  // A stream that opened field's value in record ends. KeptByEdit: the
  // value is changed in the edit's record, which keeps it open.
  void StreamEnded(TDataCursor& cursor, std::int32_t field, std::span<std::uint8_t> record, bool readAside,
                   bool keptByEdit) const;
  // Gives back field's value in record, when record holds one open.
  void Release(TDataCursor& cursor, std::int32_t field, std::span<std::uint8_t> record) const;

  // An edit of record (insert or edit) begins: the values it opens are the
  // edit's until EndEdit.
  void BeginEdit(TDataCursor& cursor, std::span<std::uint8_t> record);
  // The edit ended: every value its record holds open goes back, each with
  // all its opens. Nothing without an edit.
  void EndEdit();
  bool InEdit() const { return FCursor != nullptr; }

  // What a stream holds to know that the record buffer and the cursor it
  // works on are still there: it expires at EndStreams, and a stream then
  // does nothing more, its value having gone with them (the edit's stays
  // with the edit).
  std::weak_ptr<const char> Lifetime() const { return FLifetime; }
  // The dataset frees or rebinds record buffers, or lets its cursor go.
  void EndStreams() { FLifetime = std::make_shared<const char>(); }

 private:
  // Every open of every BLOB field of record.
  void ReleaseRecord(TDataCursor& cursor, std::span<std::uint8_t> record) const;

  bool FTableNumbering = false;
  // The edit's cursor and record; none between edits.
  TDataCursor* FCursor = nullptr;
  std::span<std::uint8_t> FRecord;
  std::shared_ptr<const char> FLifetime = std::make_shared<const char>();
};

}  // namespace tarn

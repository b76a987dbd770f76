// The base of the engine's datasets: the framework's dataset over one
// engine record cursor. It holds the cursor (none while closed) and adds
// the two operations both engine datasets share: the buffer that field
// reads and writes use in the current state, and the adding of one field
// definition.
//
// The cursor is either the dataset's own (a table's, freed with it) or lent
// by the object that made it (a query's result belongs to its SQL
// statement): TCursorPtr frees only the first kind.
#pragma once

#include <memory>
#include <string>

#include "dataset/DataSet.h"
#include "engine/components/FieldTypeMapping.h"
#include "engine/components/RecordBlobs.h"
#include "engine/cursor/DataCursor.h"

namespace tarn {

// Frees a cursor the dataset owns; leaves a lent one to its owner.
struct TCursorRelease {
  bool Owned = true;
  void operator()(TDataCursor* cursor) const {
    if (Owned) delete cursor;
  }
};
using TCursorPtr = std::unique_ptr<TDataCursor, TCursorRelease>;

inline TCursorPtr OwnCursor(std::unique_ptr<TDataCursor> cursor) { return TCursorPtr(cursor.release(), {true}); }
inline TCursorPtr LendCursor(TDataCursor* cursor) { return TCursorPtr(cursor, {false}); }

class TTarnBaseDataSet : public dataset::TDataSet {
 public:
  explicit TTarnBaseDataSet(dataset::TComponent* owner = nullptr);
  ~TTarnBaseDataSet() override;

  // The cursor; nullptr while closed.
  TDataCursor* GetCursor() const { return FCursor.get(); }

  // ---- The BLOB stream works on the buffer the state chooses ----
  friend class TTarnBlobStream;

 protected:
  // The buffer that field reads and writes use in the current state; false
  // when the state has none (an empty dataset in browse, for one).
  virtual bool GetActiveRecBuf(dataset::TRecordBuffer& buffer) = 0;
  // Adds the field definition of one engine field: nothing for a type the
  // framework does not know; an auto-increment field is never required
  // (the engine fills it).
  virtual void AddFieldDef(const TEngineFieldDefInfo& info);

  void SetCursor(TCursorPtr cursor) { FCursor = std::move(cursor); }
  // Frees an owned cursor, forgets a lent one.
  void ReleaseCursor() { FCursor.reset(); }

  // Who gives back the BLOB values the dataset's records hold open.
  TRecordBlobs& RecordBlobs() { return FRecordBlobs; }

 private:
  TCursorPtr FCursor;
  // Goes before the cursor does.
  TRecordBlobs FRecordBlobs;
};

}  // namespace tarn

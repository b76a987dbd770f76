// The record a trigger or record-error handler receives: the record the
// engine is about to write (or has just written, or failed to), seen
// through the framework's fields. Its one-record dataset reads and writes
// the engine's own record buffers in place, so what a handler assigns to a
// field lands in the record the engine then stores.
//
// The engine component keeps one record per cursor (hung on the cursor, so
// that it never outlives it) and binds it anew for every event.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/components/TarnBaseDataSet.h"

namespace tarn {

class TTarnRecordDataSet : public TTarnBaseDataSet {
 public:
  TTarnRecordDataSet();
  ~TTarnRecordDataSet() override;

  // The cursor's record buffers: Current holds the values being written,
  // Old those before the change (read in the old-value state). With
  // UseTableFields the fields are the table's, numbered as the table
  // numbers them, instead of the cursor's.
  void Bind(TDataCursor& cursor, std::int32_t recordNumber, bool useTableFields, std::uint8_t* current,
            std::uint8_t* old);

  int GetRecordCount() override { return 1; }
  int GetRecNo() override { return FRecordNumber; }
  std::size_t GetRecordSize() const override;
  bool GetCanModify() override { return true; }
  bool GetIsIndexField(const dataset::TField* field) const override;

  bool GetFieldData(const dataset::TField* field, void* buffer) override;
  bool GetFieldData(int fieldNo, void* buffer) override;
  void SetFieldData(dataset::TField* field, const void* buffer) override;
  std::unique_ptr<dataset::TStream> CreateBlobStream(dataset::TField* field, dataset::TBlobStreamMode mode) override;
  void CloseBlob(dataset::TField* field) override;
  // The value before the change cannot be written.
  void SetStateFieldValue(dataset::TDataSetState state, dataset::TField* field,
                          const dataset::TVariant& value) override;

  using dataset::TDataSet::GetFieldData;
  using dataset::TDataSet::SetFieldData;

 protected:
  virtual void ClearFieldDefs();

  bool GetActiveRecBuf(dataset::TRecordBuffer& buffer) override;

  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return GetCursor() != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;

  // Every buffer is the engine's current record: nothing is allocated.
  dataset::TRecordBuffer AllocRecordBuffer() override { return FCurrent; }
  void FreeRecordBuffer(dataset::TRecordBuffer& buffer) override {}
  dataset::TGetResult GetRecord(dataset::TRecordBuffer buffer, dataset::TGetMode mode, bool doCheck) override;

  // There is one record, which the engine writes: moving and writing do
  // nothing here.
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalInitRecord(dataset::TRecordBuffer buffer) override {}
  dataset::TBookmarkFlag GetBookmarkFlag(dataset::TRecordBuffer buffer) override {
    return dataset::TBookmarkFlag::Current;
  }
  void SetBookmarkFlag(dataset::TRecordBuffer buffer, dataset::TBookmarkFlag flag) override {}
  void GetBookmarkData(dataset::TRecordBuffer buffer, void* data) override {}
  void SetBookmarkData(dataset::TRecordBuffer buffer, const void* data) override {}
  void InternalGotoBookmark(const void* bookmark) override {}
  void InternalSetToRecord(dataset::TRecordBuffer buffer) override {}
  void InternalPost() override {}
  void InternalDelete() override {}
  void InternalAddRecord(dataset::TRecordBuffer buffer, bool append) override {}

 private:
  std::span<std::uint8_t> Record(std::uint8_t* buffer) const;

  bool FUseTableFields = true;
  // 0 before the record, 1 on it, 2 after it.
  std::int32_t FPosition = 0;
  std::int32_t FRecordNumber = 0;
  std::uint8_t* FCurrent = nullptr;
  std::uint8_t* FOld = nullptr;
  // The fields of the cursor's active index.
  std::vector<std::int16_t> FIndexFields;
};

class TTarnRecord {
 public:
  TTarnRecord();
  ~TTarnRecord();
  TTarnRecord(const TTarnRecord&) = delete;
  TTarnRecord& operator=(const TTarnRecord&) = delete;

  TTarnRecordDataSet& GetDataSet() { return *FDataSet; }

  // Shows these buffers: an open dataset is refreshed, a closed one opened.
  void Bind(TDataCursor& cursor, std::int32_t recordNumber, bool useTableFields, std::uint8_t* current,
            std::uint8_t* old);
  void Edit();
  // Leaves the edit state: posted when modified, else cancelled.
  void EndEdit();
  bool IsEditing() const;

 private:
  std::unique_ptr<TTarnRecordDataSet> FDataSet;
};

}  // namespace tarn

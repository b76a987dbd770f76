// The engine dataset: opening and closing, field definitions, display
// labels and origins.
#include "engine/components/TarnDataSet.h"

#include <exception>

#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/components/ComponentMessages.h"

namespace tarn {

TTarnDataSet::TTarnDataSet(dataset::TComponent* owner) : TTarnBaseDataSet(owner) {}

// The base cannot reach the cursor once this part of the object is gone.
TTarnDataSet::~TTarnDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
    // A destructor cannot pass the failure on; the cursor is freed with
    // the object either way.
  }
}

void TTarnDataSet::SetAutoDisplayLabels(bool value) {
  if (value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = value;
  if (IsCursorOpen()) SetDisplayLabels();
}

TCursorPtr TTarnDataSet::CreateCursor() { return TCursorPtr(nullptr, {true}); }

void TTarnDataSet::FreeCursor() { ReleaseCursor(); }

void TTarnDataSet::ClearFieldDefs() { GetFieldDefs().Clear(); }

bool TTarnDataSet::IsCursorOpen() const { return GetCursor() != nullptr; }

void TTarnDataSet::OpenCursor(bool infoQuery) {
  SetCursor(CreateCursor());
  if (GetCursor() == nullptr) dataset::DatabaseError(cmsg::ErrorCreatingTableHandle, this);
  TTarnBaseDataSet::OpenCursor(infoQuery);
}

void TTarnDataSet::CloseCursor() {
  // The cursor goes even when the framework's part of the close fails, and
  // the streams still over its records end with it.
  struct TCursorFree {
    TTarnDataSet& DataSet;
    ~TCursorFree() {
      DataSet.RecordBlobs().EndStreams();
      DataSet.FreeCursor();
    }
  } free{*this};
  // An edit dropped without a cancel (the dataset is being freed) gives its
  // BLOB values back while its record and the cursor are still there; its
  // failure is passed on once the rest of the close is done.
  std::exception_ptr failure;
  try {
    RecordBlobs().EndEdit();
  } catch (...) {
    failure = std::current_exception();
  }
  TTarnBaseDataSet::CloseCursor();
  if (failure) std::rethrow_exception(failure);
}

void TTarnDataSet::InternalOpen() {
  TDataCursor& cursor = *GetCursor();
  const std::size_t recordSize = cursor.GetRecordSize();
  const std::size_t bookmarkSize = cursor.GetKeyLength();
  FCanModify = !cursor.IsReadOnly();
  GetFieldDefs().SetUpdated(false);
  GetFieldDefs().Update();
  LoadIndexFields();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetDisplayLabels();
  SetFieldOrigins();
  FLayout = TRecordLayout(recordSize, GetCalcFieldsSize(), bookmarkSize);
  SetBookmarkSize(bookmarkSize);
  FOldValuesBuffer = FLayout.NewBuffer();
  AllocateKeyBuffers();
  AfterOpenCursor();
  if (GetFiltered()) ActivateFilters();
  cursor.SetToBegin();
}

// The framework unbinds the fields and frees default ones after this.
void TTarnDataSet::InternalClose() {
  ForgetFilters();
  FreeKeyBuffers();
  FOldValuesBuffer.reset();
  FCopySource.clear();
  ClearIndexFields();
}

void TTarnDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  const TDataCursor& cursor = *GetCursor();
  for (std::int32_t position = 1; position <= cursor.GetFieldCount(); ++position) {
    const TFieldDescriptor& desc = cursor.GetFieldDesc(position);
    if (desc.Hidden) continue;
    TEngineFieldDefInfo info = GetEngineFieldDefInfo(desc);
    // Field values are read by the cursor's field position, which a live
    // result's own list numbers apart from the table.
    info.FieldNo = position;
    AddFieldDef(info);
  }
}

void TTarnDataSet::InternalHandleException() { TTarnBaseDataSet::InternalHandleException(); }

void TTarnDataSet::SetDisplayLabels() {
  if (!FAutoDisplayLabels || GetCursor() == nullptr) return;
  for (std::size_t i = 0; i < GetFieldCount(); ++i) {
    dataset::TField* field = GetField(i);
    if (field->GetFieldKind() != dataset::TFieldKind::Data || field->GetFieldNo() <= 0) continue;
    const std::string& description = GetCursor()->GetFieldDesc(field->GetFieldNo()).Description;
    if (!description.empty()) field->SetDisplayLabel(description);
  }
}

void TTarnDataSet::SetFieldOrigins() {
  if (GetCursor() == nullptr) return;
  for (std::size_t i = 0; i < GetFieldCount(); ++i) {
    dataset::TField* field = GetField(i);
    if (field->GetFieldKind() != dataset::TFieldKind::Data || field->GetFieldNo() <= 0) continue;
    field->SetOrigin(GetCursor()->GetFieldDesc(field->GetFieldNo()).OriginName);
  }
}

}  // namespace tarn

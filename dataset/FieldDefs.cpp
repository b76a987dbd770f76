/*
 * Holds a dataset's column definitions and turns each into a field object of the class for its
 * type. Update has the dataset fill the list once, then does nothing until SetUpdated(false) marks
 * it out of date. CreateField relies on NewField for the mapping from type to class.
 */
#include "dataset/FieldDefs.h"

#include "dataset/BCDField.h"
#include "dataset/BinaryFields.h"
#include "dataset/BlobField.h"
#include "dataset/BooleanField.h"
#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"
#include "dataset/DateTimeFields.h"
#include "dataset/FloatField.h"
#include "dataset/IntegerFields.h"
#include "dataset/StringField.h"
#include "engine/base/LocaleText.h"

namespace dataset {
namespace {

// Only the string, BCD and bytes classes take the size; for the other types a definition's size
// has no effect on the field. Classes that serve several types are also given the type, so a
// TFloatField can tell Currency from Float.
TField* NewField(TComponent* owner, TFieldType type, int size) {
  switch (type) {
    case TFieldType::String:
    case TFieldType::FixedChar:
    case TFieldType::WideString:
    case TFieldType::Guid: return new TStringField(owner, type, size);
    case TFieldType::Smallint: return new TSmallintField(owner);
    case TFieldType::Integer: return new TIntegerField(owner);
    case TFieldType::Word: return new TWordField(owner);
    case TFieldType::AutoInc: return new TAutoIncField(owner);
    case TFieldType::Largeint: return new TLargeintField(owner);
    case TFieldType::Boolean: return new TBooleanField(owner);
    case TFieldType::Float:
    case TFieldType::Currency: return new TFloatField(owner, type);
    case TFieldType::BCD: return new TBCDField(owner, size);
    case TFieldType::Date: return new TDateField(owner);
    case TFieldType::Time: return new TTimeField(owner);
    case TFieldType::DateTime: return new TDateTimeField(owner);
    case TFieldType::Bytes: return new TBytesField(owner, size);
    case TFieldType::VarBytes: return new TVarBytesField(owner, size);
    case TFieldType::Memo:
    case TFieldType::FmtMemo: return new TMemoField(owner, type);
    case TFieldType::Graphic: return new TGraphicField(owner);
    // BLOB types without a class of their own share TBlobField; anything else yields null, which
    // CreateField turns into an error.
    default: return IsBlobFieldType(type) ? new TBlobField(owner, type) : nullptr;
  }
}

}  // namespace

TFieldDef::TFieldDef(int fieldNo, std::string name, TFieldType dataType, int size, bool required)
    : FFieldNo(fieldNo), FName(std::move(name)), FDataType(dataType), FSize(size), FRequired(required) {}

TField* TFieldDef::CreateField(TComponent* owner) const {
  TField* field = NewField(owner, FDataType, FSize);
  if (field == nullptr) DatabaseErrorFmt(dsmsg::FieldUnknownType, {FName});
  field->SetFieldName(FName);
  field->SetRequired(FRequired);
  return field;
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
  // The number is the count plus one: the first definition gets 1, the fourth gets 4.
  return Add(static_cast<int>(FItems.size()) + 1, name, dataType, size, required);
}

TFieldDef& TFieldDefs::Add(int fieldNo, const std::string& name, TFieldType dataType, int size, bool required) {
  FItems.push_back(std::make_unique<TFieldDef>(fieldNo, name, dataType, size, required));
  // Each definition is a separate allocation, so the reference stays valid when the vector grows;
  // Clear ends it.
  return *FItems.back();
}

int TFieldDefs::IndexOf(const std::string& name) const {
  // Add accepts repeated names; the first match wins.
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (tarn::CompareShortText(FItems[i]->GetName(), name) == 0) return static_cast<int>(i);
  return -1;
}

TFieldDef& TFieldDefs::Find(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(dsmsg::FieldNotFound, {name}, FDataSet);
  return *FItems[static_cast<std::size_t>(index)];
}

void TFieldDefs::Update() {
  if (FUpdated || FDataSet == nullptr) return;
  FDataSet->InitFieldDefs();
  // Set only after InitFieldDefs returns, so an exception leaves the list out of date and the next
  // Update tries again.
  FUpdated = true;
}

}  // namespace dataset

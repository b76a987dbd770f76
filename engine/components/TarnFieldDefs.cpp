/*
 * Copies into a TTarnFieldDef go through its setters, so a size is checked against its type again
 * on each copy. TTarnFieldDefs owns the definitions by pointer: a reference to one survives growth
 * of the list, but not Clear or an Assign from another list. Update passes the list's updated flag
 * to the framework's definitions and takes it back after their refresh.
 */
#include "engine/components/TarnFieldDefs.h"

#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"
#include "engine/base/LocaleText.h"
#include "engine/components/ComponentMessages.h"

namespace tarn {

// ---- TTarnFieldDef ----

void TTarnFieldDef::SetDataType(dataset::TFieldType dataType) {
  FDataType = dataType;
  FSize = DefaultFieldSize(dataType);
}

void TTarnFieldDef::SetSize(int size) {
  FSize = size;
  // Size 0 and type Unknown pass unchecked, so a definition still at its defaults can be copied
  // without raising.
  if (FDataType != dataset::TFieldType::Unknown && size != 0) CheckFieldSize(FDataType, size);
}

void TTarnFieldDef::Assign(const dataset::TFieldDef& source) {
  SetFieldNo(source.GetFieldNo());
  SetName(source.GetName());
  SetDataType(source.GetDataType());
  // Must follow the type, which resets the size: for a string of 30, SetDataType stores 20 and
  // this line then 30.
  SetSize(source.GetSize());
  SetRequired(source.GetRequired());
}

void TTarnFieldDef::Assign(const TTarnFieldDef& source) {
  SetFieldNo(source.GetFieldNo());
  SetName(source.GetName());
  SetDataType(source.GetDataType());
  SetSize(source.GetSize());
  SetRequired(source.GetRequired());
  SetDefaultValue(source.GetDefaultValue());
  SetMinValue(source.GetMinValue());
  SetMaxValue(source.GetMaxValue());
  SetDescription(source.GetDescription());
  SetCharCase(source.GetCharCase());
  SetCompression(source.GetCompression());
}

void TTarnFieldDef::Assign(const TEngineFieldDefInfo& values) {
  SetFieldNo(values.FieldNo);
  SetName(values.Name);
  SetDataType(values.DataType);
  // A size that does not fit raises here, with number, name and type already replaced and the
  // values below still the old ones.
  SetSize(values.Size);
  SetRequired(values.Required);
  SetDefaultValue(values.DefaultValue);
  SetMinValue(values.MinValue);
  SetMaxValue(values.MaxValue);
  SetDescription(values.Description);
  SetCharCase(values.CharCase);
  SetCompression(values.Compression);
}

void TTarnFieldDef::AssignTo(dataset::TFieldDef& dest) const {
  dest.SetFieldNo(FFieldNo);
  dest.SetName(FName);
  dest.SetDataType(FDataType);
  dest.SetSize(FSize);
  dest.SetRequired(FRequired);
}

// ---- TTarnFieldDefs ----

TTarnFieldDef& TTarnFieldDefs::Add(const TEngineFieldDefInfo& values) {
  if (values.Name.empty()) dataset::DatabaseError(cmsg::FieldNameMissing, &FDataSet);
  // Filled before it joins the list, so a size refused leaves no half
  // definition behind.
  auto field = std::make_unique<TTarnFieldDef>();
  field->Assign(values);
  FItems.push_back(std::move(field));
  return *FItems.back();
}

TTarnFieldDef& TTarnFieldDefs::AddFieldDef() {
  // Joins the list at once with no name, number 0 and type Unknown; the caller fills it in.
  FItems.push_back(std::make_unique<TTarnFieldDef>());
  return *FItems.back();
}

void TTarnFieldDefs::Assign(const TTarnFieldDefs& source) {
  if (&source == this) return;
  // The copies are built aside, so a size refused on the way leaves this list as it was.
  std::vector<std::unique_ptr<TTarnFieldDef>> items;
  for (const auto& item : source.FItems) {
    items.push_back(std::make_unique<TTarnFieldDef>());
    items.back()->Assign(*item);
  }
  FItems = std::move(items);
}

int TTarnFieldDefs::IndexOf(const std::string& name) const {
  // Add refuses only empty names, so names can repeat; the first match wins.
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (CompareShortText(FItems[i]->GetName(), name) == 0) return static_cast<int>(i);
  return -1;
}

TTarnFieldDef& TTarnFieldDefs::Find(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) dataset::DatabaseErrorFmt(cmsg::FieldNotFound, {name}, &FDataSet);
  return *FItems[static_cast<std::size_t>(index)];
}

TTarnFieldDef* TTarnFieldDefs::FindByFieldNo(int fieldNo) const {
  // Number 0 finds the first definition that was never given a number.
  for (const auto& item : FItems)
    if (item->GetFieldNo() == fieldNo) return item.get();
  return nullptr;
}

void TTarnFieldDefs::Update() {
  dataset::TFieldDefs& frameworkDefs = FDataSet.GetFieldDefs();
  frameworkDefs.SetUpdated(FUpdated);
  frameworkDefs.Update();
  // Not reached when the refresh raises, so the flag then keeps its earlier value.
  FUpdated = frameworkDefs.GetUpdated();
}

}  // namespace tarn

// The engine's field definitions of a table: the framework's field
// definition (number, name, type, size, required) plus what the engine
// stores of a field besides: default, minimum and maximum value texts,
// description, character case and BLOB compression. The table fills them
// from its cursor; they convert to and from the framework's TFieldDef.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/FieldDefs.h"
#include "engine/components/FieldTypeMapping.h"

namespace dataset {
class TDataSet;
}

namespace tarn {

class TTarnFieldDef {
 public:
  int GetFieldNo() const { return FFieldNo; }
  void SetFieldNo(int fieldNo) { FFieldNo = fieldNo; }
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  dataset::TFieldType GetDataType() const { return FDataType; }
  // The size becomes the type's default size (20 for a string ...).
  void SetDataType(dataset::TFieldType dataType);
  int GetSize() const { return FSize; }
  // Stores the size, then raises "Invalid field size" when a typed
  // definition's size does not fit its type (the size stays stored).
  void SetSize(int size);
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  const std::string& GetDefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const std::string& value) { FDefaultValue = value; }
  const std::string& GetMinValue() const { return FMinValue; }
  void SetMinValue(const std::string& value) { FMinValue = value; }
  const std::string& GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(const std::string& value) { FMaxValue = value; }
  const std::string& GetDescription() const { return FDescription; }
  void SetDescription(const std::string& value) { FDescription = value; }
  TFieldCharCase GetCharCase() const { return FCharCase; }
  void SetCharCase(TFieldCharCase charCase) { FCharCase = charCase; }
  std::uint8_t GetCompression() const { return FCompression; }
  void SetCompression(std::uint8_t compression) { FCompression = compression; }

  // From the framework's definition: number, name, type, size and required
  // only; the engine's own values stay.
  void Assign(const dataset::TFieldDef& source);
  void Assign(const TTarnFieldDef& source);
  // The type, then the size, as the setters take them.
  void Assign(const TEngineFieldDefInfo& values);
  void AssignTo(dataset::TFieldDef& dest) const;

 private:
  int FFieldNo = 0;
  std::string FName;
  int FSize = 0;
  dataset::TFieldType FDataType = dataset::TFieldType::Unknown;
  bool FRequired = false;
  std::string FDefaultValue;
  std::string FMinValue;
  std::string FMaxValue;
  std::string FDescription;
  TFieldCharCase FCharCase = TFieldCharCase::fcNoChange;
  std::uint8_t FCompression = 0;
};

class TTarnFieldDefs {
 public:
  // DataSet: the table the definitions describe; it names their errors and
  // holds the framework's definitions that Update refreshes.
  explicit TTarnFieldDefs(dataset::TDataSet& dataSet) : FDataSet(dataSet) {}
  TTarnFieldDefs(const TTarnFieldDefs&) = delete;
  TTarnFieldDefs& operator=(const TTarnFieldDefs&) = delete;

  // A definition of these values: "Field name missing" for an empty name;
  // a size that does not fit the type raises "Invalid field size" and adds
  // nothing.
  TTarnFieldDef& Add(const TEngineFieldDefInfo& values);
  TTarnFieldDef& AddFieldDef();
  void Clear() { FItems.clear(); }
  // Copies Source's definitions in place of these.
  void Assign(const TTarnFieldDefs& source);

  std::size_t GetCount() const { return FItems.size(); }
  TTarnFieldDef& GetItem(std::size_t index) const { return *FItems.at(index); }
  // Names compare without case; -1 for none.
  int IndexOf(const std::string& name) const;
  // "Field '%s' not found".
  TTarnFieldDef& Find(const std::string& name) const;
  // The definition of an engine field number; nullptr for none.
  TTarnFieldDef* FindByFieldNo(int fieldNo) const;

  bool GetUpdated() const { return FUpdated; }
  void SetUpdated(bool updated) { FUpdated = updated; }
  // Refreshes the table's framework definitions when these are out of date;
  // the table fills both lists together.
  void Update();

 private:
  dataset::TDataSet& FDataSet;
  std::vector<std::unique_ptr<TTarnFieldDef>> FItems;
  bool FUpdated = false;
};

}  // namespace tarn

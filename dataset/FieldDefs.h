// Field definitions: what the dataset subclass reports of its columns (name,
// number, type, size, whether a value is required). At open the dataset
// makes a default field for each definition when it has no persistent
// fields, and binds persistent data fields to the definitions of their
// names.
//
// The list knows whether it is up to date; Update fills an out-of-date list
// from the dataset (InitFieldDefs), which may open the subclass's cursor
// just for that.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSetTypes.h"

namespace dataset {

class TComponent;
class TDataSet;
class TField;

class TFieldDef {
 public:
  TFieldDef(int fieldNo, std::string name, TFieldType dataType, int size, bool required);
  virtual ~TFieldDef() = default;

  int GetFieldNo() const { return FFieldNo; }
  void SetFieldNo(int fieldNo) { FFieldNo = fieldNo; }
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType dataType) { FDataType = dataType; }
  int GetSize() const { return FSize; }
  void SetSize(int size) { FSize = size; }
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }

  // A new field of the class for this type, named, sized and owned by Owner.
  // Raises "Field 'X' is of an unknown type" for a type without one.
  TField* CreateField(TComponent* owner) const;

 private:
  int FFieldNo;
  std::string FName;
  TFieldType FDataType;
  int FSize;
  bool FRequired;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataSet) : FDataSet(dataSet) {}
  virtual ~TFieldDefs() = default;
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  // A definition numbered after the last one.
  TFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
  TFieldDef& Add(int fieldNo, const std::string& name, TFieldType dataType, int size, bool required);
  void Clear() { FItems.clear(); }

  std::size_t GetCount() const { return FItems.size(); }
  TFieldDef& GetItem(std::size_t index) const { return *FItems.at(index); }
  // Names compare without case. IndexOf answers -1 for none; Find raises
  // "Field 'X' not found" (naming the dataset).
  int IndexOf(const std::string& name) const;
  TFieldDef& Find(const std::string& name) const;

  bool GetUpdated() const { return FUpdated; }
  void SetUpdated(bool updated) { FUpdated = updated; }
  void Update();

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
};

}  // namespace dataset

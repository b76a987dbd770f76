// Index definitions: the indexes the dataset subclass reports (name, the
// ';'-separated fields, those of them sorted descending, and options). The
// list knows whether it is up to date; Update asks the dataset to refresh it
// (UpdateIndexDefs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/EnumSet.h"

namespace dataset {

class TDataSet;

enum class TIndexOption : std::uint8_t {
  Primary,
  Unique,
  Descending,
  CaseInsensitive,
  Expression,
  NonMaintained,
};
using TIndexOptions = TEnumSet<TIndexOption>;

class TIndexDef {
 public:
  TIndexDef(std::string name, std::string fields, TIndexOptions options);
  virtual ~TIndexDef() = default;

  const std::string& GetName() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  const std::string& GetFields() const { return FFields; }
  void SetFields(const std::string& fields) { FFields = fields; }
  const std::string& GetDescFields() const { return FDescFields; }
  void SetDescFields(const std::string& fields) { FDescFields = fields; }
  TIndexOptions GetOptions() const { return FOptions; }
  void SetOptions(TIndexOptions options) { FOptions = options; }

 private:
  std::string FName;
  std::string FFields;
  std::string FDescFields;
  TIndexOptions FOptions;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* dataSet) : FDataSet(dataSet) {}
  virtual ~TIndexDefs() = default;
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options = {});
  void Clear() { FItems.clear(); }

  std::size_t GetCount() const { return FItems.size(); }
  TIndexDef& GetItem(std::size_t index) const { return *FItems.at(index); }
  // Names compare without case. IndexOf answers -1 for none; Find raises
  // "Index 'X' not found" (naming the dataset).
  int IndexOf(const std::string& name) const;
  TIndexDef& Find(const std::string& name) const;

  bool GetUpdated() const { return FUpdated; }
  void SetUpdated(bool updated) { FUpdated = updated; }
  void Update();

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
  bool FUpdated = false;
};

}  // namespace dataset

// The engine's index definitions of a table: the framework's index
// definition (name, ';'-separated fields, descending fields, options) plus
// the index's key compression. The table fills them from its cursor and
// resolves IndexFieldNames through them; they convert to and from the
// framework's TIndexDef.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dataset/IndexDefs.h"
#include "engine/components/ComponentTypes.h"

namespace dataset {
class TDataSet;
}

namespace tarn {

class TTarnIndexDef {
 public:
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  // Empty for an expression index, which has no field list.
  std::string GetFields() const;
  // A field list makes the index a plain one again (Expression goes).
  void SetFields(const std::string& fields);
  const std::string& GetDescFields() const { return FDescFields; }
  // Naming descending fields makes the index a descending one.
  void SetDescFields(const std::string& descFields);
  dataset::TIndexOptions GetOptions() const { return FOptions; }
  // Descending without descending fields sorts every field descending, so
  // they become the whole field list.
  void SetOptions(dataset::TIndexOptions options);
  TIndexCompression GetCompression() const { return FCompression; }
  void SetCompression(TIndexCompression compression) { FCompression = compression; }

  // The name, or "<Primary>" for the unnamed primary index.
  std::string GetDisplayName() const;

  // From the framework's definition the compression is icNone: it has none.
  void Assign(const dataset::TIndexDef& source);
  void Assign(const TTarnIndexDef& source);
  void AssignTo(dataset::TIndexDef& dest) const;

 private:
  std::string FName;
  std::string FFields;
  std::string FDescFields;
  dataset::TIndexOptions FOptions;
  TIndexCompression FCompression = TIndexCompression::icNone;
};

class TTarnIndexDefs {
 public:
  // DataSet: the table the definitions describe; it names their errors and
  // refreshes them (UpdateIndexDefs).
  explicit TTarnIndexDefs(dataset::TDataSet& dataSet) : FDataSet(dataSet) {}
  TTarnIndexDefs(const TTarnIndexDefs&) = delete;
  TTarnIndexDefs& operator=(const TTarnIndexDefs&) = delete;

  // "Duplicate index name '%s'" for a name already present (any case).
  TTarnIndexDef& Add(const std::string& name, const std::string& fields, dataset::TIndexOptions options,
                     const std::string& descFields = {},
                     TIndexCompression compression = TIndexCompression::icNone);
  TTarnIndexDef& AddIndexDef();
  void Clear() { FItems.clear(); }
  // Copies Source's definitions in place of these.
  void Assign(const TTarnIndexDefs& source);

  std::size_t GetCount() const { return FItems.size(); }
  TTarnIndexDef& GetItem(std::size_t index) const { return *FItems.at(index); }
  // Names compare without case; -1 for none.
  int IndexOf(const std::string& name) const;
  // "Index '%s' not found".
  TTarnIndexDef& Find(const std::string& name) const;

  // After refreshing the definitions: the first index whose field list is
  // Fields, else the first that begins with Fields followed by ';' (names
  // without case). Descending and expression indexes never serve, nor,
  // when caseInsensitive, an index that compares letter case. nullptr for
  // none.
  TTarnIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
  // The same; "No index for fields '%s'" for none.
  TTarnIndexDef& FindIndexForFields(const std::string& fields);

  // Whether the definitions describe the table as it is now.
  bool GetUpdated() const { return FUpdated; }
  void SetUpdated(bool updated) { FUpdated = updated; }
  // Has the table fill an out-of-date list.
  void Update();

 private:
  dataset::TDataSet& FDataSet;
  std::vector<std::unique_ptr<TTarnIndexDef>> FItems;
  bool FUpdated = false;
};

}  // namespace tarn

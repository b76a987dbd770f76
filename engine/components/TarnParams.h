// Query parameters: named, typed values that a query passes into its SQL text
// and that the engine component hands to a custom function's event.
//
// A TTarnParam holds a name, a field type, a variant value and two flags:
// Null (no value) and Bound (a value was given, as opposed to never set).
// Parameters of one collection that share a name, ignoring case, share one
// value: every read and write of DataType and Value goes to the first
// parameter of that name (ParamRef), so a statement that uses :x twice binds
// the same value twice. The reference is cached and forgotten whenever the
// collection changes (an item added, removed or renamed).
//
// The native form (GetData, SetData) is the value as an engine record holds
// it; the engine form (GetEngineData) adds the BLOB slot that carries long
// texts and BLOB values beside the record. Both are written out in
// TarnParamData.cpp and EngineParamValues.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/Component.h"
#include "dataset/DataSetTypes.h"
#include "dataset/Variant.h"
#include "engine/base/Currency.h"
#include "engine/base/DateTime.h"
#include "engine/components/SqlParamScanner.h"
#include "engine/storage/DataTypes.h"

namespace dataset {
class TField;
class TStream;
}  // namespace dataset

namespace tarn {

struct TFieldDescriptor;
class TTarnParams;
class TEngineParamValues;

// Hands out the bytes of a BLOB value named by the handle of its slot.
using TEngineBlobSource = std::function<std::string_view(std::uint64_t handle)>;

class TTarnParam {
 public:
  // The longest text the engine takes as a string value; longer texts pass
  // as memos.
  static constexpr std::size_t MaxStringLength = 512;

  // A parameter on its own (its own ParamRef) or an item of Collection; use
  // TTarnParams::Add to make items.
  explicit TTarnParam(TTarnParams* collection = nullptr);
  TTarnParam(const TTarnParam&) = delete;
  TTarnParam& operator=(const TTarnParam&) = delete;

  TTarnParams* GetCollection() const { return FCollection; }

  const std::string& GetName() const { return FName; }
  void SetName(const std::string& name);
  // The name, or the class name for an unnamed parameter.
  std::string GetDisplayName() const;

  // Through ParamRef. Setting the type always drops the value: a value kept
  // under another type would be read as something it never was.
  dataset::TFieldType GetDataType() const;
  void SetDataType(dataset::TFieldType dataType);
  // Through ParamRef. Writing sets Bound unless the value is Unassigned, and
  // Null when it is Null or Unassigned; an ftUnknown type is taken from the
  // variant's type.
  dataset::TVariant GetValue() const;
  void SetValue(const dataset::TVariant& value);
  bool GetBound() const;
  void SetBound(bool bound);
  // The Null flag, or a Null or Unassigned value.
  bool GetIsNull() const;
  // Null and Unassigned; Bound and the type stay.
  void Clear();

  // Same variant type and value (or this one Unassigned), the same name
  // (case counts), type, IsNull and Bound.
  bool IsEqual(const TTarnParam& other) const;

  // Typed access. A setter sets this parameter's type, then the value
  // through ParamRef; a getter gives 0, False or "" when IsNull.
  bool GetAsBoolean() const;
  void SetAsBoolean(bool value);
  double GetAsFloat() const;
  void SetAsFloat(double value);
  TCurrency GetAsCurrency() const;
  void SetAsCurrency(TCurrency value);
  TCurrency GetAsBCD() const { return GetAsCurrency(); }
  void SetAsBCD(TCurrency value);
  std::int32_t GetAsInteger() const;
  void SetAsInteger(std::int32_t value);
  std::int32_t GetAsSmallInt() const { return GetAsInteger(); }
  void SetAsSmallInt(std::int32_t value);
  std::int32_t GetAsWord() const { return GetAsInteger(); }
  void SetAsWord(std::int32_t value);
  std::int64_t GetAsLargeInt() const;
  void SetAsLargeInt(std::int64_t value);
  // A boolean reads "True" or "False".
  std::string GetAsString() const;
  void SetAsString(const std::string& value);
  std::string GetAsMemo() const { return GetAsString(); }
  void SetAsMemo(const std::string& value);
  std::string GetAsBlob() const { return GetAsString(); }
  void SetAsBlob(const std::string& bytes);
  TDateTime GetAsDate() const { return GetAsDateTime(); }
  void SetAsDate(TDateTime value);
  TDateTime GetAsTime() const { return GetAsDateTime(); }
  void SetAsTime(TDateTime value);
  TDateTime GetAsDateTime() const;
  void SetAsDateTime(TDateTime value);

  // Type, value (or Clear), Bound and Name of Source.
  void Assign(const TTarnParam& source);
  // The field's value, type and name. A fixed-width string field gives
  // ftFixedChar and a memo above 512 characters ftString (the engine takes
  // nothing longer as a string). MarkBound says whether the program set the
  // value: a query's master values pass false, so that the query keeps
  // taking them from its master on every refresh.
  void AssignField(const dataset::TField& field, bool markBound);
  // The field takes Value.
  void AssignTo(dataset::TField& field) const;

  // The whole stream, from its start, becomes the value; the type is BlobType.
  void LoadFromStream(dataset::TStream& stream, dataset::TFieldType blobType);
  // Writes AsString at the start of the stream.
  void SaveToStream(dataset::TStream& stream) const;

  // ---- Native form (the value as an engine record holds it) ----
  // Bytes of the native value. An ftUnknown type raises "Field 'X' is of an
  // unknown type", a type the engine cannot hold "... of an unsupported type".
  std::size_t GetDataSize() const;
  // Writes GetDataSize bytes.
  void GetData(void* buffer) const;
  // Reads a native value of the current type and sets it through the
  // matching typed setter. Binary and BLOB types are refused as unsupported
  // (their length is not in the buffer: see SetBlobData).
  void SetData(const void* buffer);
  // AsBlob from Size bytes.
  void SetBlobData(const void* buffer, std::size_t size);

  // ---- Engine form ----
  // A string type longer than 512 characters and every BLOB type travel as
  // a BLOB (type 3) in a slot; the rest as their mapped type and native size.
  TEngineDataType GetEngineDataType() const;
  TEngineSubType GetEngineSubType() const;
  std::size_t GetEngineDataSize() const;
  // Writes GetEngineDataSize bytes: a BLOB slot (length, then a handle that
  // numbers the value from 1 in BlobValues, where its bytes are appended),
  // else the native value.
  void GetEngineData(std::uint8_t* buffer, std::vector<std::vector<std::uint8_t>>& blobValues) const;
  // The type of an engine type and subtype.
  void SetEngineDataType(TEngineDataType type, TEngineSubType subType);
  // Reads a value of Size bytes in the engine form of the current type: a
  // BLOB type's slot gives its bytes through BlobSource and ends as ftBlob.
  void SetEngineData(const std::uint8_t* buffer, std::size_t size, const TEngineBlobSource& blobSource);

 private:
  friend class TTarnParams;

  TTarnParam* ParamRef() const;
  // The owner of the collection, which error messages name.
  const dataset::TComponent* ErrorComponent() const;
  // Raises the unknown or unsupported type error for the current type.
  [[noreturn]] void RaiseTypeError() const;
  // The value as text; empty when null.
  std::string ValueText() const;
  // SetData with the length of a text value bounded by Size.
  void SetNativeData(const void* buffer, std::size_t size);
  bool TravelsAsBlob() const;

  TTarnParams* FCollection;
  mutable TTarnParam* FParamRef = nullptr;
  dataset::TVariant FValue;
  bool FNull = true;
  std::string FName;
  dataset::TFieldType FDataType = dataset::TFieldType::Unknown;
  bool FBound = false;
};

class TTarnParams {
 public:
  // Owner is the component that error messages name.
  explicit TTarnParams(dataset::TComponent* owner = nullptr);
  TTarnParams(const TTarnParams&) = delete;
  TTarnParams& operator=(const TTarnParams&) = delete;
  ~TTarnParams();

  dataset::TComponent* GetOwner() const { return FOwner; }

  std::size_t GetCount() const { return FItems.size(); }
  // The ParamRef of the item at Index.
  TTarnParam& GetItem(std::size_t index) const;
  // The item itself, not its ParamRef.
  TTarnParam& GetRawItem(std::size_t index) const { return *FItems.at(index); }
  TTarnParam& Add(const std::string& name = {});
  void Delete(std::size_t index);
  void Clear();

  // The first parameter of the name, ignoring case; nil for none.
  TTarnParam* FindParam(const std::string& name) const;
  // Raises "Parameter 'X' not found" for none.
  TTarnParam& ParamByName(const std::string& name) const;
  // Each parameter of Source assigns itself to this collection's parameter of
  // its name, if there is one.
  void AssignValues(const TTarnParams& source);
  // The same count, and each pair at one position equal.
  bool IsEqual(const TTarnParams& other) const;
  // A copy of Source's items.
  void Assign(const TTarnParams& source);

  // Cuts the statement that starts at Position out of the script, with each
  // parameter reference turned into "?"; when DoCreate is set the collection
  // is rebuilt from the references, in text order.
  std::string ParseSQL(const std::string& sql, TSqlScanPosition& position, bool doCreate);

  // The values in the engine's form for one execution of a statement.
  // Raises "No parameter type for parameter 'X'" for a parameter whose type
  // the engine has no type for.
  TEngineParamValues CreateEngineValues() const;
  // Rebuilds the collection from Count engine descriptors and the record
  // they describe (the arguments of a custom function).
  void LoadFromEngineRecord(std::size_t count, const TFieldDescriptor* const* descriptors,
                            const std::uint8_t* recordBuffer, const TEngineBlobSource& blobSource);

 private:
  friend class TTarnParam;

  // Forgets every cached ParamRef; runs on every change of the collection.
  void Update();

  dataset::TComponent* FOwner;
  std::vector<std::unique_ptr<TTarnParam>> FItems;
};

}  // namespace tarn

// The enumerations and small types that datasets, fields, data sources and
// data links share.
#pragma once

#include <cstdint>
#include <vector>

#include "dataset/EnumSet.h"

namespace dataset {

// Field types. The ordinals are fixed: stored definitions and the engine's
// type mapping use them.
enum class TFieldType : std::uint8_t {
  Unknown = 0,
  String,
  Smallint,
  Integer,
  Word,
  Boolean,
  Float,
  Currency,
  BCD,
  Date,
  Time,
  DateTime,
  Bytes,
  VarBytes,
  AutoInc,
  Blob = 15,
  Memo,
  Graphic,
  FmtMemo,
  ParadoxOle,
  DBaseOle,
  TypedBinary = 21,
  Cursor,
  FixedChar = 23,
  WideString,
  Largeint = 25,
  ADT,
  Array,
  Reference,
  DataSet = 29,
  OraBlob,
  OraClob,
  Variant,
  Interface,
  IDispatch = 34,
  Guid = 35,
  TimeStamp,
  FMTBcd = 37,
};

// "String", "Integer", ... as messages name the types.
const char* FieldTypeName(TFieldType type);
// The memo, graphic and binary types whose values go through BLOB streams.
bool IsBlobFieldType(TFieldType type);

enum class TFieldKind : std::uint8_t { Data, Calculated };

enum class TDataSetState : std::uint8_t {
  Inactive,
  Opening,
  Browse,
  Edit,
  Insert,
  SetKey,
  CalcFields,
  Filter,
  OldValue,
};

// Edit, insert and set-key: the states in which field values are written.
inline bool IsEditState(TDataSetState state) {
  return state == TDataSetState::Edit || state == TDataSetState::Insert || state == TDataSetState::SetKey;
}

enum class TDataEvent : std::uint8_t {
  FieldChange,
  RecordChange,
  DataSetChange,
  DataSetScroll,
  LayoutChange,
  UpdateRecord,
  UpdateState,
  CheckBrowseMode,
  PropertyChange,
};

class TField;

// What a data event carries: the field of a field change, the distance the
// record window moved for a scroll.
struct TDataEventInfo {
  TField* Field = nullptr;
  int Distance = 0;
};

enum class TGetMode : std::uint8_t { Current, Next, Prior };
enum class TGetResult : std::uint8_t { OK, Bof, Eof, Error };

// Where a record buffer stands: on a record, before the first, after the
// last, or a new record not yet posted.
enum class TBookmarkFlag : std::uint8_t { Current = 0, Bof = 1, Eof = 2, Inserted = 3 };

// The answer of an error event: raise, end silently, or try again.
enum class TDataAction : std::uint8_t { Fail, Abort, Retry };

enum class TResyncOption : std::uint8_t { Exact, Center };
using TResyncMode = TEnumSet<TResyncOption>;

enum class TLocateOption : std::uint8_t { CaseInsensitive, PartialKey };
using TLocateOptions = TEnumSet<TLocateOption>;

enum class TFilterOption : std::uint8_t { CaseInsensitive, NoPartialCompare };
using TFilterOptions = TEnumSet<TFilterOption>;

enum class TBlobStreamMode : std::uint8_t { Read, Write, ReadWrite };

// A record buffer: laid out, filled and read by the dataset subclass alone.
using TRecordBuffer = std::uint8_t*;
// A bookmark: the subclass's bookmark bytes; empty for none.
using TBookmark = std::vector<std::uint8_t>;

}  // namespace dataset

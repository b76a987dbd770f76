/*
 * Gives a new record its RecordID and auto-increment values, moves the table's counters once the
 * record is stored, and computes the digest kept in its system area. The assign methods read the
 * counters without moving them and note in a TAssignedSystemValues what they gave; the update
 * methods need that same object after the write to tell assigned values from supplied ones. The
 * digest functions walk the field list because some fields must count as zero bytes.
 * TRecordDigester runs them later from its own copy of the list.
 */
#include "engine/cursor/RecordSystemFields.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/base/NumberHelpers.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

constexpr std::size_t kAutoIncSize = 4;
// Records up to this size are copied for their digest on the stack.
constexpr std::size_t kStackRecordBytes = 4096;

// ComputeRecordHashNamedBy asks this twice, once to see whether it needs a copy and once to leave
// the field out of it, so both passes must use the same rule.
bool ZeroedInDigest(const TFieldDescriptor& field) { return field.DataType == dt::Blob || field.Hidden; }

}  // namespace

// The code below moves the value through a four-byte buffer as a 32-bit integer, so the data type
// is tested as well as the subtype.
bool IsAutoIncField(const TFieldDescriptor& field) {
  return field.DataType == dt::Integer && field.SubType == st::AutoInc;
}

// Positions run from 1 to GetCount(), and FindAt may give nullptr for one; the loops over a field
// list here skip such gaps.
bool HasAutoIncFields(const TFieldLookup& fields) {
  for (std::int32_t position = 1; position <= fields.GetCount(); ++position) {
    const TFieldDescriptor* field = fields.FindAt(position);
    if (field != nullptr && IsAutoIncField(*field)) return true;
  }
  return false;
}

TRecordCounters::TRecordCounters(TDataTable& table) : FTable(table) {}

void TRecordCounters::CheckSystemArea(std::size_t recordSize) const {
  if (recordSize < RecordFieldsOffset)
    RaiseError(err::DataBuffersCorrupt, {.Database = FTable.DatabaseName(), .Table = FTable.TableName()});
}

void TRecordCounters::AssignAutoIncValues(const TFieldLookup& fields, std::span<std::uint8_t> record,
                                          const TFieldAccess& access, TAssignedSystemValues& assigned) const {
  // Read once before the loop: with a last value of 41, two null auto-increment fields both get
  // 42.
  const std::int32_t next = NextSequenceNumber(FTable.GetLastAutoIncValue());
  std::uint8_t value[kAutoIncSize];
  WriteI32LE(value, next);
  for (std::int32_t position = 1; position <= fields.GetCount(); ++position) {
    const TFieldDescriptor* field = fields.FindAt(position);
    // ReadFieldValue returns true for a null field, so a supplied value is passed over here.
    if (field == nullptr || !IsAutoIncField(*field) || !access.ReadFieldValue(*field, record)) continue;
    access.WriteFieldValue(*field, record, false, false, value);
    assigned.AutoIncAssigned = true;
    assigned.AutoIncValue = next;
  }
}

void TRecordCounters::AssignRecordID(std::span<std::uint8_t> record, TAssignedSystemValues& assigned) const {
  CheckSystemArea(record.size());
  TRecordImage(record.data()).SetRecordID(NextSequenceNumber(FTable.GetLastRecordID()));
  assigned.RecordIDAssigned = true;
}

void TRecordCounters::UpdateAutoIncCounter(const TFieldLookup& fields, std::span<const std::uint8_t> record,
                                           const TFieldAccess& access,
                                           const TAssignedSystemValues& assigned) const {
  if (!HasAutoIncFields(fields)) return;
  // Starting from the assigned value lets the counter go down after a wrap: last 2147483647,
  // assigned 1, new counter 1. Without an assignment it can only rise: from 10, a supplied 7
  // leaves 10 and a supplied 25 gives 25.
  std::int32_t last = assigned.AutoIncAssigned ? assigned.AutoIncValue : FTable.GetLastAutoIncValue();
  std::uint8_t value[kAutoIncSize];
  for (std::int32_t position = 1; position <= fields.GetCount(); ++position) {
    const TFieldDescriptor* field = fields.FindAt(position);
    if (field == nullptr || !IsAutoIncField(*field)) continue;
    // A null field must not reach the maximum below, since the buffer may still hold an earlier
    // field's value.
    if (access.ReadFieldValue(*field, record, value)) continue;
    last = IntegerMax(last, ReadI32LE(value));
  }
  FTable.SetLastAutoIncValue(last);
  FTable.Session().LastAutoIncValue = last;
}

void TRecordCounters::UpdateRecordIDCounter(std::span<const std::uint8_t> record,
                                            const TAssignedSystemValues& assigned) const {
  CheckSystemArea(record.size());
  const std::int32_t recordID = ReadI32LE(record.data() + RecordIDOffset);
  // An assigned 1 replaces 2147483647 after a wrap, while a kept RecordID of 12 against a last one
  // of 40 leaves 40.
  FTable.SetLastRecordID(assigned.RecordIDAssigned ? recordID : IntegerMax(FTable.GetLastRecordID(), recordID));
}

TDigest ComputeRecordHash(const TFieldLookup& fields, std::span<const std::uint8_t> record, std::size_t storedSize,
                          const TErrorArgs& where) {
  // Capturing by reference is enough, as the function is called only before this call returns.
  return ComputeRecordHashNamedBy(fields, record, storedSize, [&where] { return where; });
}

TDigest ComputeRecordHashNamedBy(const TFieldLookup& fields, std::span<const std::uint8_t> record,
                                 std::size_t storedSize, const std::function<TErrorArgs()>& where) {
  // The lower limit also keeps the subtraction for count from wrapping, and the upper one keeps
  // the reads inside record.
  if (storedSize < RecordFieldsOffset || storedSize > record.size()) RaiseError(err::DataBuffersCorrupt, where());
  bool zeroed = false;
  for (std::int32_t position = 1; position <= fields.GetCount() && !zeroed; ++position) {
    const TFieldDescriptor* field = fields.FindAt(position);
    zeroed = field != nullptr && !field->Computed && ZeroedInDigest(*field);
  }
  TDigest digest;
  const auto count = static_cast<std::uint32_t>(storedSize - RecordFieldsOffset);
  // With no field to blank out, the stored bytes are digested in place without a copy.
  if (!zeroed) {
    ComputeBufferDigest(record.data() + RecordFieldsOffset, count, digest);
    return digest;
  }
  // Only the fields that count are copied into a zeroed copy of the
  // record; one of the usual sizes is made on the stack, since the rows of
  // a result with a memo column take this way one by one.
  std::array<std::uint8_t, kStackRecordBytes> stack;
  std::vector<std::uint8_t> heap;
  std::uint8_t* scratch = stack.data();
  if (storedSize > stack.size()) {
    heap.resize(storedSize);
    scratch = heap.data();
  }
  // The stack array starts uninitialised. Clearing the part in use makes the fields skipped below
  // count as zeros.
  std::memset(scratch, 0, storedSize);
  for (std::int32_t position = 1; position <= fields.GetCount(); ++position) {
    const TFieldDescriptor* field = fields.FindAt(position);
    if (field == nullptr || field->Computed || ZeroedInDigest(*field)) continue;
    // A slot is one flag byte and then the value: Offset 40 with PhysicalSize 4 ends at 45, and
    // five bytes are copied.
    const std::size_t end = static_cast<std::size_t>(field->Offset) + 1 + field->PhysicalSize;
    if (field->Offset < RecordFieldsOffset || end > storedSize) RaiseError(err::DataBuffersCorrupt, where());
    std::memcpy(scratch + field->Offset, record.data() + field->Offset, end - field->Offset);
  }
  ComputeBufferDigest(scratch + RecordFieldsOffset, count, digest);
  return digest;
}

namespace {

// Positions without a field are dropped, which does not matter to the digest because it goes by
// each field's own Offset.
std::vector<TFieldDescriptor> CopyFields(const TFieldLookup& fields) {
  std::vector<TFieldDescriptor> copies;
  copies.reserve(static_cast<std::size_t>(std::max(fields.GetCount(), 0)));
  for (std::int32_t position = 1; position <= fields.GetCount(); ++position) {
    if (const TFieldDescriptor* field = fields.FindAt(position)) copies.push_back(*field);
  }
  return copies;
}

}  // namespace

// Members are initialised in the order the class declares them: FFields needs the finished
// FFieldCopies, and where must be read for FFields before it is moved into FWhere. Reordering the
// members would break both.
TRecordDigester::TRecordDigester(const TFieldLookup& fields, std::size_t storedSize, TErrorArgs where)
    : FFieldCopies(CopyFields(fields)), FFields(FFieldCopies, where), FStoredSize(storedSize), FWhere(std::move(where)) {}

void TRecordDigester::Stamp(std::span<std::uint8_t> record) const {
  // A size that does not fit raises here, before the record is touched.
  const TDigest digest = ComputeRecordHash(FFields, record, FStoredSize, FWhere);
  std::memcpy(record.data() + RecordHashOffset, digest.data(), RecordHashSize);
}

}  // namespace tarn

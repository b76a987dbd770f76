// TDataCursor: key ranges over the active index. A condition an index can
// answer becomes one range of keys of its first key field (two, or one
// with the value's entries left out, for <>): the value's key stepped to
// its neighbour for > and <, padded with the lowest and highest bytes for
// the parts the comparison leaves open, with NULL keys kept in or out as
// the evaluator's NULL rules want.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldKey.h"

namespace tarn {

namespace {

TOpcode MirroredOrdering(TOpcode opcode) {
  switch (opcode) {
    case op::Greater: return op::Less;
    case op::Less: return op::Greater;
    case op::GreaterOrEqual: return op::LessOrEqual;
    case op::LessOrEqual: return op::GreaterOrEqual;
    default: return opcode;
  }
}

}  // namespace

// ---- Keeping the active index ---------------------------------------------------------------

TDataCursor::TActiveIndexGuard::TActiveIndexGuard(TDataCursor& cursor)
    : FCursor(cursor), FBracket(cursor), FIndexNumber(cursor.FIndexNumber), FPosition(cursor.FPosition) {
  if (cursor.FRange.IsActive()) FRange = cursor.FRange;
}

TDataCursor::TActiveIndexGuard::~TActiveIndexGuard() {
  if (FCursor.FIndexNumber == FIndexNumber) return;
  try {
    FCursor.LoadIndexDefinition(FIndexNumber);
  } catch (...) {
    // The definition loaded when the guard was made; nothing is left to
    // report it to from a destructor.
  }
  FCursor.FPosition = FPosition;
  if (FRange) FCursor.FRange = *FRange;
}

bool TDataCursor::SelectIndexForField(std::int16_t field, bool caseInsensitive, bool anyCase) {
  const TFieldDescriptor* descriptor = Table().GetFieldDefByNumber(field);
  const bool text = descriptor != nullptr && descriptor->DataType == dt::String;
  const auto last = static_cast<std::uint8_t>(std::max(GetSecondaryIndexCount(), 0));
  for (std::uint8_t number = PrimaryIndexNumber; number <= last && number < TextIndexNumber; ++number) {
    const TIndexDescriptor& index = Table().GetIndexDef(number);
    if (index.KeyFieldCount == 0 || index.KeyFields[0] != field) continue;
    if (!anyCase && text && index.CaseInsensitive != caseInsensitive) continue;
    if (number != FIndexNumber) LoadIndexDefinition(number);
    return true;
  }
  return false;
}

// ---- Key layout -----------------------------------------------------------------------------

TDataCursor::TFirstKeyField TDataCursor::FirstKeyField() const {
  TFirstKeyField first;
  if (FKeyFieldDescs.empty()) return first;
  const TFieldDescriptor& field = *FKeyFieldDescs[0];
  first.KeySize = GetFieldKeySize(field);
  first.Type = field.DataType;
  first.Descending = FIndexDef.FieldDescending[0] != 0;
  first.Collated = FLocale != 0 && field.DataType == dt::String && field.SubType != st::WideString;
  return first;
}

bool TDataCursor::KeyFieldAt(std::uint32_t position, std::size_t& field, std::uint32_t& offset) const {
  offset = 0;
  for (field = 0; field < FKeyFieldDescs.size(); ++field) {
    const std::uint32_t size = 1 + GetFieldKeySize(*FKeyFieldDescs[field]);
    if (position < offset + size) return true;
    offset += size;
  }
  return false;
}

TEngineDataType TDataCursor::GetKeyByteType(std::uint32_t position) const {
  std::size_t field = 0;
  std::uint32_t offset = 0;
  return KeyFieldAt(position, field, offset) ? FKeyFieldDescs[field]->DataType : dt::Unknown;
}

bool TDataCursor::IsKeyByteDescending(std::uint32_t position) const {
  std::size_t field = 0;
  std::uint32_t offset = 0;
  return KeyFieldAt(position, field, offset) && FIndexDef.FieldDescending[field] != 0;
}

void TDataCursor::PadKey(std::uint8_t* key, std::uint32_t position, bool high) {
  // Whole fields take the bytes the range's padding gives them (their null
  // flags too, so that they lie beyond every value); only the rest of a
  // text cut inside its characters needs the locale's extreme characters.
  FRange.Pad(key, position, high);
  std::size_t field = 0;
  std::uint32_t offset = 0;
  if (!KeyFieldAt(position, field, offset) || position == offset) return;
  const TFieldDescriptor& descriptor = *FKeyFieldDescs[field];
  if (descriptor.DataType != dt::String || descriptor.SubType == st::WideString) return;
  const bool descending = FIndexDef.FieldDescending[field] != 0;
  const std::uint8_t fill = high != descending ? Collation().Highest() : Collation().Lowest();
  const std::uint32_t end = std::min<std::uint32_t>(offset + 1 + GetFieldKeySize(descriptor), KeyBufferSize);
  std::fill(key + position, key + end, fill);
}

void TDataCursor::PadLowKey(std::uint8_t* key, std::uint32_t position) { PadKey(key, position, false); }

void TDataCursor::PadHighKey(std::uint8_t* key, std::uint32_t position) { PadKey(key, position, true); }

const TCollationTable& TDataCursor::Collation() {
  if (!FCollation || FCollation->GetLocale() != FLocale) FCollation = std::make_unique<TCollationTable>(FLocale);
  return *FCollation;
}

// ---- Stepping keys --------------------------------------------------------------------------

bool TDataCursor::IncrementKeyByte(std::uint8_t* key, std::uint32_t position, std::uint32_t length) {
  return StepKeyByte(key, position, length, true);
}

bool TDataCursor::DecrementKeyByte(std::uint8_t* key, std::uint32_t position, std::uint32_t length) {
  return StepKeyByte(key, position, length, false);
}

bool TDataCursor::StepKeyByte(std::uint8_t* key, std::uint32_t position, std::uint32_t length, bool up) {
  std::size_t field = 0;
  std::uint32_t offset = 0;
  if (!KeyFieldAt(position, field, offset) || position == offset) return false;
  // Keys hold their bytes as they are; a descending field reverses their
  // order, so its step up lowers the byte.
  const bool rising = up != (FIndexDef.FieldDescending[field] != 0);
  const std::uint8_t last = rising ? 0xFF : 0x00;
  const std::uint8_t first = rising ? 0x00 : 0xFF;
  std::uint32_t q = position;
  while (q > offset + 1 && key[q] == last) {
    key[q] = first;
    --q;
  }
  if (key[q] == last) {
    // The field's end in this direction has nothing beyond it: no wrap.
    std::fill(key, key + std::min<std::uint32_t>(length, KeyBufferSize), last);
    return false;
  }
  key[q] = static_cast<std::uint8_t>(rising ? key[q] + 1 : key[q] - 1);
  return true;
}

bool TDataCursor::NextKey(std::uint8_t* key, const std::uint8_t* copy, std::uint32_t precision, TEngineDataType type) {
  if (FirstKeyField().Collated || precision == 0) return false;
  if (key != copy) std::memcpy(key, copy, KeyBufferSize);
  // A text's last significant character sits before its terminating zero.
  const std::uint32_t position = type == dt::String ? precision - 1 : precision;
  return IncrementKeyByte(key, position, position + 1);
}

bool TDataCursor::PriorKey(std::uint8_t* key, const std::uint8_t* copy, std::uint32_t precision,
                           TEngineDataType type) {
  if (FirstKeyField().Collated || precision == 0) return false;
  if (key != copy) std::memcpy(key, copy, KeyBufferSize);
  const std::uint32_t position = type == dt::String ? precision - 1 : precision;
  return DecrementKeyByte(key, position, position + 1);
}

// ---- Range keys -----------------------------------------------------------------------------

void TDataCursor::BuildConstantKey(const TFieldDescriptor& field, const TExpToken& constant, std::uint8_t* key) const {
  std::memset(key, 0, 1 + GetFieldKeySize(field));
  if (constant.IsNull) return;
  key[0] = 1;
  // The encoders read the field's stored size: a shorter value is given
  // zeros after it.
  std::vector<std::uint8_t> value(std::max<std::size_t>(field.PhysicalSize, std::max(constant.Size(), 0)) + 8, 0);
  if (constant.Size() > 0 && constant.Value() != nullptr) {
    std::memcpy(value.data(), constant.Value(), static_cast<std::size_t>(constant.Size()));
  }
  BuildFieldKey(field, value.data(), key, FLocale, FIndexDef.CaseInsensitive);
}

void TDataCursor::BuildRangeKeys(TOpcode opcode, TEngineDataType type, bool includeNull, bool valueIsNull,
                                 TRangeKeys& keys, std::uint32_t partialLength, std::uint32_t keySize) {
  const TFirstKeyField first = FirstKeyField();
  const std::uint32_t precision = partialLength > 0 ? partialLength + 1 : keySize;
  const bool text = type == dt::String;
  std::uint8_t* low = keys.Low.data();
  std::uint8_t* high = keys.High.data();
  // A comparison reads no byte past the index's key, and a join's probe
  // builds its keys for every row of its source: only the key's own bytes
  // are copied, not the whole buffers.
  const std::size_t used = std::min<std::size_t>(KeyBufferSize, std::max<std::size_t>(GetKeyLength(), 1 + keySize));
  const auto copyKey = [used](TKeyBuffer& to, const TKeyBuffer& from) { std::memcpy(to.data(), from.data(), used); };
  copyKey(keys.Value, keys.Low);
  if (valueIsNull && !text && (opcode == op::GreaterOrEqual || opcode == op::LessOrEqual)) opcode = op::Equal;
  const std::uint32_t fill = valueIsNull ? 1 : (partialLength > 0 ? partialLength + 1 : keySize + 1);
  switch (opcode) {
    case op::Greater:
    case op::Less:
    case op::GreaterOrEqual:
    case op::LessOrEqual: {
      const TOpcode ordering = first.Descending ? MirroredOrdering(opcode) : opcode;
      TOpcode bound = ordering;
      if (first.Collated && !valueIsNull && (ordering == op::Greater || ordering == op::Less)) {
        bound = ordering == op::Greater ? op::GreaterOrEqual : op::LessOrEqual;
        keys.ExcludeValue = true;
      }
      const bool stepped = valueIsNull || (bound == op::Greater && NextKey(low, keys.Value.data(), precision, type)) ||
                           (bound == op::Less && PriorKey(low, keys.Value.data(), precision, type)) ||
                           (bound != op::Greater && bound != op::Less);
      if (!stepped) {
        // No value lies beyond the field's extreme value; NULL keys still
        // may, at the lowest end of the index order, when the range keeps
        // them (a text orders NULL as the empty text, below which nothing
        // lies).
        const bool nullsBeyond = includeNull && (bound == op::Less) != first.Descending;
        if (!nullsBeyond) {
          keys.Empty = true;
          return;
        }
        keys.Low.fill(0);
        keys.High.fill(0);
        PadLowKey(low, 1);
        PadHighKey(high, 1);
        return;
      }
      if (valueIsNull && bound == op::Greater && !first.Descending) low[0] = 1;
      if (valueIsNull && bound == op::Less && first.Descending) low[0] = 1;
      if (bound == op::Less || bound == op::LessOrEqual) {
        copyKey(keys.High, keys.Low);
        SetLowestKey(low);
      } else {
        SetHighestKey(high);
      }
      // A string field holds an empty text and NULL alike: it keeps NULL
      // keys inside.
      const bool strict = ordering == op::Greater || ordering == op::Less;
      if (!includeNull && !text && (strict || !valueIsNull)) low[0] = high[0] = 1;
      break;
    }
    case op::Equal:
    case op::NotEqual:
      copyKey(keys.High, keys.Low);
      if (opcode == op::NotEqual && valueIsNull) low[0] = high[0] = 1;
      break;
    case op::Between:
    case op::NotBetween:
      if (first.Descending) std::swap(keys.Low, keys.High);
      break;
    default: break;
  }
  if (partialLength > 0 && first.Collated) keys.PrefixLength = partialLength;
  PadLowKey(low, fill);
  PadHighKey(high, fill);
}

std::int32_t TDataCursor::CountRangeKeys(const TRangeKeys& keys) {
  if (keys.Empty) return 0;
  std::int32_t count = CountKeyRange(keys.Low.data(), keys.High.data());
  if (keys.ExcludeValue) {
    TKeyBuffer low = keys.Value;
    TKeyBuffer high = keys.Value;
    const std::uint32_t fill = 1 + FirstKeyField().KeySize;
    PadLowKey(low.data(), fill);
    PadHighKey(high.data(), fill);
    count = std::max(count - CountKeyRange(low.data(), high.data()), 0);
  }
  return count;
}

void TDataCursor::BitmapFromRangeKeys(const TRangeKeys& keys, TRecordsBitmap& bitmap) {
  if (keys.Empty) {
    bitmap.ClearAll();
    return;
  }
  TKeyTest accept;
  if (keys.PrefixLength > 0) {
    accept = [this, &keys](const std::uint8_t* key) {
      return CompareLocaleText(FLocale, reinterpret_cast<const char*>(key + 1),
                               reinterpret_cast<const char*>(keys.Value.data() + 1), keys.IgnoreCase,
                               static_cast<std::uint16_t>(keys.PrefixLength)) == 0;
    };
  }
  BitmapFromKeyRange(keys.Low.data(), keys.High.data(), bitmap, accept);
  if (!keys.ExcludeValue) return;
  TKeyBuffer low = keys.Value;
  TKeyBuffer high = keys.Value;
  const std::uint32_t fill = 1 + FirstKeyField().KeySize;
  PadLowKey(low.data(), fill);
  PadHighKey(high.data(), fill);
  TRecordsBitmap equal;
  equal.SetSize(static_cast<std::int32_t>(bitmap.Size()));
  BitmapFromKeyRange(low.data(), high.data(), equal);
  equal.Invert();
  bitmap.IntersectWith(equal);
}

}  // namespace tarn

/*
 * Implements a tree node that owns its operands and arguments and keeps its value in a byte
 * buffer. Links change through the setters and takers here, which keep Parent in step with
 * ownership. Values change through SetDataSize, which readies the buffer before a typed setter
 * writes its bytes, low byte first. Those setters leave DataType alone, so the caller sets it as
 * well; GetIntegerValue picks the width and sign from it.
 */
#include "engine/expr/ExpToken.h"

#include <algorithm>
#include <cstring>

#include "engine/expr/ExprText.h"

namespace tarn {

// The request is rounded up, so a new token has 1016 zeroed bytes while FSize stays 0.
TExpToken::TExpToken() { RequestBuffer(513); }

// A tree may be a chain of any length (a OR b OR c ...), so its tokens are
// freed in a loop: each token's operands and arguments are moved to a list
// before it goes, and no token freed from the list still owns another.
TExpToken::~TExpToken() {
  // This return also ends the recursion: tokens destroyed by the loop below have already lost
  // their links and leave here.
  if (!FLeft && !FRight && FArguments.empty()) return;
  std::vector<std::unique_ptr<TExpToken>> pending;
  auto release = [&pending](TExpToken& token) {
    if (token.FLeft) pending.push_back(std::move(token.FLeft));
    if (token.FRight) pending.push_back(std::move(token.FRight));
    for (auto& argument : token.FArguments) {
      if (argument) pending.push_back(std::move(argument));
    }
    token.FArguments.clear();
  };
  release(*this);
  while (!pending.empty()) {
    std::unique_ptr<TExpToken> token = std::move(pending.back());
    pending.pop_back();
    release(*token);
  }
}

// Sizes 1 to 1016 share one capacity and larger sizes are allocated exactly. A large buffer is
// kept while the new size still exceeds 1016: from 5000, a request for 3000 changes nothing, but a
// request for 10 moves to a 1016-byte buffer.
void TExpToken::RequestBuffer(std::int32_t size) {
  if (size <= 0) {
    FValue.reset();
    FCapacity = 0;
    return;
  }
  const std::int32_t wanted = size <= SmallValueCapacity ? SmallValueCapacity : size;
  if (wanted == FCapacity) return;
  if (size <= SmallValueCapacity || wanted > FCapacity) {
    auto buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(wanted));  // zero-filled
    // Bytes that fit both buffers survive the change.
    if (FValue) std::memcpy(buffer.get(), FValue.get(), static_cast<std::size_t>(std::min(FCapacity, wanted)));
    FValue = std::move(buffer);
    FCapacity = wanted;
  }
}

void TExpToken::SetDataSize(std::int32_t size) {
  if (size < 0) size = 0;
  // A repeated size costs nothing. Setting 0 on a token whose size is already 0 keeps its buffer,
  // while going from a positive size to 0 frees it and Value() becomes null.
  if (size == FSize && (size == 0 || FCapacity >= size)) return;
  RequestBuffer(size);
  FSize = size;
}

void TExpToken::Attach(TExpToken* child) {
  if (child != nullptr) child->Parent = this;
}

void TExpToken::SetLeft(std::unique_ptr<TExpToken> token) {
  // Attach must come before the move, which leaves token empty. The assignment then frees any
  // operand held before.
  Attach(token.get());
  FLeft = std::move(token);
}

void TExpToken::SetRight(std::unique_ptr<TExpToken> token) {
  Attach(token.get());
  FRight = std::move(token);
}

// The returned pointer is built by moving from FLeft, so the member is null afterwards and the
// caller owns a token without a parent.
std::unique_ptr<TExpToken> TExpToken::TakeLeft() {
  if (FLeft) FLeft->Parent = nullptr;
  return std::move(FLeft);
}

std::unique_ptr<TExpToken> TExpToken::TakeRight() {
  if (FRight) FRight->Parent = nullptr;
  return std::move(FRight);
}

TExpToken* TExpToken::GetArgument(std::size_t index) const {
  return index < FArguments.size() ? FArguments[index].get() : nullptr;
}

void TExpToken::SetArgument(std::size_t index, std::unique_ptr<TExpToken> token) {
  if (FArguments.size() < index + 1) FArguments.resize(index + 1);
  Attach(token.get());
  FArguments[index] = std::move(token);
}

void TExpToken::AddArgument(std::unique_ptr<TExpToken> token) { SetArgument(FArguments.size(), std::move(token)); }

// The emptied entry stays in the list as null, so the other arguments keep their indexes.
std::unique_ptr<TExpToken> TExpToken::TakeArgument(std::size_t index) {
  if (index >= FArguments.size()) return nullptr;
  if (FArguments[index]) FArguments[index]->Parent = nullptr;
  return std::move(FArguments[index]);
}

void TExpToken::ClearArguments() { FArguments.clear(); }

void TExpToken::TakeLinksFrom(TExpToken& other) {
  // Without this test a token given itself would clear its own arguments below.
  if (&other == this) return;
  SetLeft(other.TakeLeft());
  SetRight(other.TakeRight());
  FArguments = std::move(other.FArguments);
  other.FArguments.clear();
  // The moved arguments still name the other token as Parent until this loop runs.
  for (auto& argument : FArguments) Attach(argument.get());
}

void TExpToken::Assign(const TExpToken& other) {
  if (&other == this) return;
  Text = other.Text;
  Kind = other.Kind;
  Opcode = other.Opcode;
  OptimizeLevel = other.OptimizeLevel;
  EstimatedCount = other.EstimatedCount;
  EstimatedCost = other.EstimatedCost;
  Depth = other.Depth;
  Name = other.Name;
  FieldNumber = other.FieldNumber;
  TableName = other.TableName;
  Source = other.Source;
  Owner = other.Owner;
  CompareLength = other.CompareLength;
  IgnoreCase = other.IgnoreCase;
  AssignValue(other);
  // A copy is not part of the source's tree.
  Parent = nullptr;
}

void TExpToken::AssignValue(const TExpToken& other) {
  if (&other == this) return;
  if (other.FCapacity == 0) {
    FValue.reset();
    FCapacity = 0;
  } else {
    // A constant refreshed for every row of a join keeps its buffer.
    if (FCapacity != other.FCapacity) {
      FValue = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(other.FCapacity));
      FCapacity = other.FCapacity;
    }
    // The whole capacity is copied, not just FSize bytes, so a later growth within the buffer
    // shows the same bytes in both tokens.
    std::memcpy(FValue.get(), other.FValue.get(), static_cast<std::size_t>(other.FCapacity));
  }
  FSize = other.FSize;
  IsNull = other.IsNull;
  ConversionFailed = other.ConversionFailed;
  DataType = other.DataType;
  SubType = other.SubType;
  Scale = other.Scale;
}

// Compares one token without its operands, which SameExpression pairs up itself. Text, position
// and bound source play no part. Value bytes count only for constants, since elsewhere the buffer
// merely holds a result.
bool TExpToken::SameToken(const TExpToken& other) const {
  if (Kind != other.Kind || Opcode != other.Opcode) return false;
  if (!SameTextIgnoringCase(Name, other.Name) || !SameTextIgnoringCase(TableName, other.TableName)) return false;
  if (CompareLength != other.CompareLength || IgnoreCase != other.IgnoreCase) return false;
  if (DataType != other.DataType || SubType != other.SubType || FSize != other.FSize || Scale != other.Scale) {
    return false;
  }
  if (Kind == tk::ConstantValue) {
    if (IsNull != other.IsNull) return false;
    if (FSize > 0 && std::memcmp(FValue.get(), other.FValue.get(), static_cast<std::size_t>(FSize)) != 0) return false;
  }
  return true;
}

bool TExpToken::PresentedAsBlob() const {
  // FSize includes the terminating zero: 513 bytes are 512 characters and stay a string, while 514
  // bytes become a BLOB.
  return (DataType == dt::String && FSize - 1 > MaxParamStringChars) || DataType == dt::Blob;
}

TEngineDataType TExpToken::ParamDataType() const { return PresentedAsBlob() ? dt::Blob : DataType; }

TEngineSubType TExpToken::ParamSubType() const { return PresentedAsBlob() ? st::Memo : SubType; }

std::int32_t TExpToken::ParamDataSize() const { return PresentedAsBlob() ? BlobReferenceSize : FSize; }

// The destination needs room for ParamDataSize() bytes. A string of 600 characters has size 601,
// so its length is written as 58 02 00 00 in hex, followed by the buffer address. That address is
// valid only while this token lives and keeps its buffer.
void TExpToken::CopyParamValue(std::uint8_t* destination) const {
  if (PresentedAsBlob()) {
    const std::uint32_t length = FSize > 0 ? static_cast<std::uint32_t>(FSize - 1) : 0;
    for (int i = 0; i < 4; ++i) destination[i] = static_cast<std::uint8_t>(length >> (8 * i));
    const std::uint8_t* address = FValue.get();
    std::memcpy(destination + 4, &address, sizeof(address));
    return;
  }
  if (FSize > 0) std::memcpy(destination, FValue.get(), static_cast<std::size_t>(FSize));
}

void TExpToken::SetStringValue(std::string_view text) {
  // The clamp keeps the length plus its zero within 32 bits. The text must not lie in this token's
  // own buffer, which the resize may free.
  const auto size = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 0x7FFFFFFE) + 1);
  SetDataSize(size);
  // An empty view may carry no address at all.
  if (size > 1) std::memcpy(FValue.get(), text.data(), static_cast<std::size_t>(size - 1));
  FValue[static_cast<std::size_t>(size - 1)] = 0;
}

std::string TExpToken::GetStringValue() const {
  if (!FValue || FSize <= 0) return {};
  const auto* start = reinterpret_cast<const char*>(FValue.get());
  // The search for the zero stops at the smaller of size and capacity, so a value without a
  // terminator is still read within its buffer.
  const std::size_t limit = static_cast<std::size_t>(std::min(FSize, FCapacity));
  return std::string(start, strnlen(start, limit));
}

namespace {
// Shifting an unsigned copy keeps negative values well defined: the 32-bit value -2 is stored as
// FE FF FF FF on a host of either byte order.
template <typename T>
void StoreLittleEndian(std::uint8_t* destination, T value) {
  using U = std::make_unsigned_t<T>;
  const auto bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) destination[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <typename T>
T LoadLittleEndian(const std::uint8_t* source) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(static_cast<U>(source[i]) << (8 * i));
  return static_cast<T>(bits);
}
}  // namespace

void TExpToken::SetBooleanValue(bool value) {
  SetDataSize(2);
  StoreLittleEndian<std::uint16_t>(FValue.get(), value ? 1 : 0);
}

void TExpToken::SetInt32Value(std::int32_t value) {
  SetDataSize(4);
  StoreLittleEndian(FValue.get(), value);
}

void TExpToken::SetInt64Value(std::int64_t value) {
  SetDataSize(8);
  StoreLittleEndian(FValue.get(), value);
}

void TExpToken::SetFloatValue(double value) {
  SetDataSize(8);
  std::uint64_t bits = 0;
  // The bit pattern is copied unchanged, so no numeric conversion takes place.
  std::memcpy(&bits, &value, sizeof(bits));
  StoreLittleEndian(FValue.get(), bits);
}

// A value shorter than its type needs reads as 0. The bytes FF FF give -1 as SmallInt but 65535 as
// Word.
std::int64_t TExpToken::GetIntegerValue() const {
  if (!FValue) return 0;
  switch (DataType) {
    case dt::SmallInt: return FSize >= 2 ? LoadLittleEndian<std::int16_t>(FValue.get()) : 0;
    case dt::Word: return FSize >= 2 ? LoadLittleEndian<std::uint16_t>(FValue.get()) : 0;
    case dt::Integer: return FSize >= 4 ? LoadLittleEndian<std::int32_t>(FValue.get()) : 0;
    case dt::LargeInt: return FSize >= 8 ? LoadLittleEndian<std::int64_t>(FValue.get()) : 0;
    default: return 0;
  }
}

}  // namespace tarn

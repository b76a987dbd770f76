/*
 * Applies the unary, binary and partial text operators to operand tokens and writes the outcome in
 * the data type the result token already has. A comparison first applies the NULL rules, then
 * finds a sign for the pair of types, and ComparisonHolds turns that sign into a truth value for
 * the opcode. Arithmetic builds an intermediate number that knows its own kind, and WriteNumber
 * converts it to the result's type. A pair of types without a rule gives false in a comparison and
 * NULL in arithmetic.
 */
#include "engine/expr/Operators.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "engine/base/DateTime.h"
#include "engine/expr/TokenValues.h"
#include "engine/expr/ValueConversion.h"

namespace tarn {

namespace {

// Whatever happens in between, a boolean result leaves as 0 or 1.
class TBooleanResultGuard {
 public:
  explicit TBooleanResultGuard(TExpToken& result) : FResult(result) {}
  // Runs on every return path of the function that declares the guard, after the value has been
  // written. The size and capacity tests keep it from touching a buffer shorter than the two bytes
  // of a boolean, which are stored low byte first.
  ~TBooleanResultGuard() {
    if (FResult.DataType != dt::Boolean || FResult.Size() < 2 || FResult.ValueCapacity() < 2) return;
    std::uint8_t* p = FResult.Value();
    const auto value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    const std::uint16_t normal = NormalizeBoolean(value);
    p[0] = static_cast<std::uint8_t>(normal & 0xFF);
    p[1] = static_cast<std::uint8_t>(normal >> 8);
  }
  TBooleanResultGuard(const TBooleanResultGuard&) = delete;
  TBooleanResultGuard& operator=(const TBooleanResultGuard&) = delete;

 private:
  // Held by reference, so the result token must outlive the guard.
  TExpToken& FResult;
};

int CompareTexts(const TExpToken& left, const TExpToken& right, TLocaleId locale, bool ignoreCase,
                 std::int32_t length) {
  const TTerminatedText a(left);
  const TTerminatedText b(right);
  // The limit parameter has 16 bits. Without the clamp a length of 65536 would wrap to 0, the
  // value the full comparisons pass.
  const auto limit = static_cast<std::uint16_t>(std::clamp<std::int32_t>(length, 0, 0xFFFF));
  return NormalizeCompareResult(CompareLocaleText(locale, a.c_str(), b.c_str(), ignoreCase, limit));
}

// Compares in both directions instead of subtracting, because the difference of two distant 64-bit
// integers can overflow and show the wrong sign.
template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Relies on the ordering opcodes forming one range from Greater to LessOrEqual, with Equal and
// NotEqual outside it. Renumbering the opcodes must keep that.
bool IsOrdering(TOpcode opcode) { return opcode >= op::Greater && opcode <= op::LessOrEqual; }

// Time is left out: it carries no day, so it compares with another Time only.
bool IsDateLike(TEngineDataType type) { return type == dt::Date || type == dt::Timestamp; }

// Milliseconds since day 1 of a Date (its midnight) or a Timestamp.
long double Milliseconds(const TExpToken& token) {
  // Widened before the multiplication, since 25 days in milliseconds already exceed a signed
  // 32-bit integer.
  if (token.DataType == dt::Date) return static_cast<long double>(ReadTokenInt32(token)) * MSecsPerDay;
  return ReadTokenDouble(token);
}

// -1, 0 or 1 for a pair of numbers, exactly for integers and for decimals
// against integers, in extended precision where a float takes part.
int CompareNumbers(const TExpToken& left, const TExpToken& right) {
  const bool leftBcd = left.DataType == dt::BCD;
  const bool rightBcd = right.DataType == dt::BCD;
  if (leftBcd || rightBcd) {
    // Both sides count the same currency units, so the raw values compare directly without any
    // rounding.
    if (leftBcd && rightBcd) return Sign(ReadTokenCurrency(left), ReadTokenCurrency(right));
    const TExpToken& other = leftBcd ? right : left;
    const TCurrency currency = ReadTokenCurrency(leftBcd ? left : right);
    int sign;
    if (IsIntegerType(other.DataType)) {
      // The integer is brought to currency units. 128 bits are needed because a large 64-bit
      // integer times the scale no longer fits in 64.
      const __int128 scaled = static_cast<__int128>(TokenIntegerValue(other)) * CurrencyScale;
      sign = Sign<__int128>(currency, scaled);
    } else {
      sign = Sign<long double>(static_cast<long double>(currency), TokenNumericValue(other) * CurrencyScale);
    }
    // The sign so far says how the decimal stands to the other operand, so it is turned round when
    // the decimal is on the right. For 3 against 2.5 the decimal is the smaller one, sign is -1,
    // and the result is 1.
    return leftBcd ? sign : -sign;
  }
  if (left.DataType == dt::Float || right.DataType == dt::Float) {
    return Sign(TokenNumericValue(left), TokenNumericValue(right));
  }
  return Sign(TokenIntegerValue(left), TokenIntegerValue(right));
}

bool IsTruthType(TEngineDataType type) { return type == dt::Boolean || IsIntegerType(type); }

// The comparison of two non-NULL typed values: -1, 0 or 1, or nothing when
// the table of comparable pairs does not hold the pair for this opcode.
std::optional<int> CompareValues(TOpcode opcode, const TExpToken& left, const TExpToken& right, TLocaleId locale) {
  const TEngineDataType l = left.DataType;
  const TEngineDataType r = right.DataType;
  if (IsTextType(l) && IsTextType(r)) return CompareTexts(left, right, locale, false, 0);
  if (IsDateLike(l) && IsDateLike(r)) {
    if (l == dt::Date && r == dt::Date) return Sign(ReadTokenInt32(left), ReadTokenInt32(right));
    // With a Timestamp on at least one side both go to milliseconds, so a Date equals only the
    // Timestamp of its own midnight.
    return Sign(Milliseconds(left), Milliseconds(right));
  }
  if (l == dt::Time && r == dt::Time) return Sign(ReadTokenInt32(left), ReadTokenInt32(right));
  if (IsNumericType(l) && IsNumericType(r)) return CompareNumbers(left, right);
  // The pairs below can be equal or different but have no order. The 1 they return means
  // "different", not "greater", so an ordering opcode must leave before them.
  const bool equality = opcode == op::Equal || opcode == op::NotEqual;
  if (!equality) return std::nullopt;
  // Compared by truth and not by number. Two integers never get here as a pair, and the last
  // condition keeps the rule to pairs with a Boolean in them.
  if (IsTruthType(l) && IsTruthType(r) && (l == dt::Boolean || r == dt::Boolean)) {
    return TokenTruth(left) == TokenTruth(right) ? 0 : 1;
  }
  if (IsBytesType(l) && IsBytesType(r)) {
    const std::int32_t count = std::max(left.Size(), 0);
    const std::int32_t leftReadable = std::min(count, left.ValueCapacity());
    const std::int32_t rightReadable = std::min(right.Size(), right.ValueCapacity());
    // A side with fewer readable bytes than the count is reported as different, which also keeps
    // CompareBytes within both buffers.
    if (leftReadable < count || rightReadable < count) return 1;
    return NormalizeCompareResult(
        CompareBytes(left.Value(), right.Value(), static_cast<std::uint16_t>(std::min(count, 0xFFFF)), false));
  }
  return std::nullopt;
}

// The NULL rules shared by every comparison; nothing when neither operand
// is NULL nor untyped.
std::optional<bool> NullComparison(TOpcode opcode, const TExpToken& left, const TExpToken& right) {
  // Two NULLs count as equal, so =, >= and <= hold while <>, > and < do not. The answer is a plain
  // true or false, never NULL.
  if (left.IsNull && right.IsNull) {
    return opcode == op::Equal || opcode == op::GreaterOrEqual || opcode == op::LessOrEqual;
  }
  // With one NULL, or below with one untyped operand, only <> holds; both orderings are false
  // whichever side it is on.
  if (left.IsNull || right.IsNull) return opcode == op::NotEqual;
  if (left.DataType == dt::Unknown || right.DataType == dt::Unknown) return opcode == op::NotEqual;
  return std::nullopt;
}

bool Compare(TOpcode opcode, const TExpToken& left, const TExpToken& right, TLocaleId locale) {
  // Has to come before NullComparison, which would decide a NULL text by its flag and never look
  // at the buffer.
  if (IsOrdering(opcode) && IsTextType(left.DataType)) {
    // Texts order by what their buffers hold, whatever the null flags; an
    // untyped NULL on the right is the empty text for >= and <=.
    if (IsTextType(right.DataType)) return ComparisonHolds(opcode, CompareTexts(left, right, locale, false, 0));
    if (right.DataType == dt::Unknown && (opcode == op::GreaterOrEqual || opcode == op::LessOrEqual)) {
      // The left text is either equal to the empty text (0) or greater (1). So >= holds for any
      // left text, and <= only for an empty one.
      return ComparisonHolds(opcode, TokenText(left).empty() ? 0 : 1);
    }
  }
  if (const std::optional<bool> decided = NullComparison(opcode, left, right)) return *decided;
  const std::optional<int> sign = CompareValues(opcode, left, right, locale);
  // A pair without a rule is false for every opcode, <> included.
  return sign.has_value() && ComparisonHolds(opcode, *sign);
}

// ---- arithmetic ------------------------------------------------------------

// An arithmetic result before it is written in the result token's type.
struct TNumber {
  // Kind tells which one of the three fields below counts; the factories set the others to 0.
  // Currency is held in units, that is the amount times CurrencyScale.
  enum class TKind { Integer, Float, Currency } Kind = TKind::Integer;
  std::int64_t Integer = 0;
  long double Float = 0;
  TCurrency Currency = 0;

  static TNumber OfInteger(std::int64_t v) { return {TKind::Integer, v, 0, 0}; }
  // Takes the bits of a wrapped unsigned result back as signed: all 64 bits set becomes -1.
  static TNumber OfUnsigned(std::uint64_t v) { return OfInteger(static_cast<std::int64_t>(v)); }
  static TNumber OfFloat(long double v) { return {TKind::Float, 0, v, 0}; }
  // Expects a value already in currency units. A plain amount has to be multiplied by
  // CurrencyScale first.
  static TNumber OfCurrency(long double v) { return {TKind::Currency, 0, 0, CurrencyFromExtended(v)}; }
};

// Fractions are cut toward zero for both other kinds: 2.9 gives 2 and -2.9 gives -2.
std::int64_t NumberAsInteger(const TNumber& n) {
  switch (n.Kind) {
    case TNumber::TKind::Integer: return n.Integer;
    case TNumber::TKind::Currency: return n.Currency / CurrencyScale;
    case TNumber::TKind::Float:
      // Converting a float outside the 64-bit range is undefined, so such values give 0. The test
      // is written as a negated "inside" so that a NaN, which fails both comparisons, is caught
      // too.
      if (!(n.Float > -9223372036854775808.0L && n.Float < 9223372036854775808.0L)) return 0;
      return static_cast<std::int64_t>(std::trunc(n.Float));
  }
  return 0;
}

long double NumberAsFloat(const TNumber& n) {
  switch (n.Kind) {
    case TNumber::TKind::Integer: return static_cast<long double>(n.Integer);
    case TNumber::TKind::Currency: return static_cast<long double>(n.Currency) / CurrencyScale;
    case TNumber::TKind::Float: return n.Float;
  }
  return 0;
}

TCurrency NumberAsCurrency(const TNumber& n) {
  switch (n.Kind) {
    // An integer kind holds a plain amount and still needs the scale. The product is formed in
    // long double, where a large integer cannot overflow as it would in 64 bits.
    case TNumber::TKind::Integer: return CurrencyFromExtended(static_cast<long double>(n.Integer) * CurrencyScale);
    case TNumber::TKind::Currency: return n.Currency;
    case TNumber::TKind::Float: return CurrencyFromExtended(n.Float * CurrencyScale);
  }
  return 0;
}

// Writes the number in the result token's own data type (and, for BCD, its
// own scale). A result type that holds no number makes the result NULL.
void WriteNumber(TExpToken& result, const TNumber& n) {
  switch (result.DataType) {
    case dt::SmallInt:
    case dt::Word: WriteTokenInt16(result, NumberAsInteger(n)); return;
    // A Date is a day number and a Time a count of milliseconds, both 32-bit integers, so they
    // share this path. A Timestamp is a count of milliseconds in a double and goes with Float
    // below.
    case dt::Integer:
    case dt::Date:
    case dt::Time: WriteTokenInt32(result, NumberAsInteger(n)); return;
    case dt::LargeInt: WriteTokenInt64(result, NumberAsInteger(n)); return;
    case dt::Float:
    case dt::Timestamp: WriteTokenDouble(result, static_cast<double>(NumberAsFloat(n))); return;
    case dt::BCD: WriteTokenCurrency(result, NumberAsCurrency(n)); return;
    default: SetTokenNull(result); return;
  }
}

// The operand groups the arithmetic rules are written for. Texts, booleans, bytes and untyped
// values fall into Other, which no rule accepts.
enum class TClass { Integer, Float, Bcd, Date, Time, Timestamp, Other };

TClass ClassOf(TEngineDataType type) {
  if (IsIntegerType(type)) return TClass::Integer;
  switch (type) {
    case dt::Float: return TClass::Float;
    case dt::BCD: return TClass::Bcd;
    case dt::Date: return TClass::Date;
    case dt::Time: return TClass::Time;
    case dt::Timestamp: return TClass::Timestamp;
    default: return TClass::Other;
  }
}

// Unsigned, so that sums, differences and products of integers wrap at 64 bits instead of being
// undefined as signed overflow.
std::uint64_t Bits(const TExpToken& token) { return static_cast<std::uint64_t>(TokenIntegerValue(token)); }
// Returns raw currency units, not the amount. Each formula below has to account for the factor
// CurrencyScale this brings in.
long double Currency(const TExpToken& token) { return static_cast<long double>(ReadTokenCurrency(token)); }
long double Extended(const TExpToken& token) { return TokenNumericValue(token); }

// Sums and differences of numbers (not of dates and times).
std::optional<TNumber> AddNumbers(const TExpToken& l, const TExpToken& r, bool subtract) {
  const TClass a = ClassOf(l.DataType);
  const TClass b = ClassOf(r.DataType);
  const auto combine = [subtract](auto x, auto y) { return subtract ? x - y : x + y; };
  // Wraps like two's complement: the highest 64-bit integer plus 1 gives the lowest.
  if (a == TClass::Integer && b == TClass::Integer) return TNumber::OfUnsigned(combine(Bits(l), Bits(r)));
  const bool anyBcd = a == TClass::Bcd || b == TClass::Bcd;
  const bool anyFloat = a == TClass::Float || b == TClass::Float;
  const bool numbers = (a == TClass::Integer || a == TClass::Float || a == TClass::Bcd) &&
                       (b == TClass::Integer || b == TClass::Float || b == TClass::Bcd);
  if (!numbers) return std::nullopt;
  if (anyBcd && anyFloat) {
    // Float with a decimal: in currency units, then back to the amount.
    const long double x = a == TClass::Bcd ? Currency(l) : Extended(l) * CurrencyScale;
    const long double y = b == TClass::Bcd ? Currency(r) : Extended(r) * CurrencyScale;
    return TNumber::OfFloat(combine(x, y) / CurrencyScale);
  }
  if (anyBcd) {
    // Both addends must be in units before they are combined. With scale S, decimal 1.5 plus
    // integer 2 is 1.5*S + 2*S = 3.5*S, which OfCurrency takes as it is.
    const long double x = a == TClass::Bcd ? Currency(l) : Extended(l) * CurrencyScale;
    const long double y = b == TClass::Bcd ? Currency(r) : Extended(r) * CurrencyScale;
    return TNumber::OfCurrency(combine(x, y));
  }
  return TNumber::OfFloat(combine(Extended(l), Extended(r)));
}

std::optional<TNumber> Add(const TExpToken& l, const TExpToken& r) {
  const TClass a = ClassOf(l.DataType);
  const TClass b = ClassOf(r.DataType);
  const auto dayOrMs = [](const TExpToken& t) { return static_cast<std::uint32_t>(ReadTokenInt32(t)); };
  // Keeps the low 32 bits of the integer, which is enough for negative steps as well: day 10 plus
  // -1 is 10 + 0xFFFFFFFF, which wraps to 9.
  const auto low32 = [](const TExpToken& t) { return static_cast<std::uint32_t>(Bits(t)); };
  if ((a == TClass::Date || a == TClass::Time) && b == TClass::Integer) {
    return TNumber::OfInteger(static_cast<std::int32_t>(dayOrMs(l) + low32(r)));
  }
  if (a == TClass::Integer && (b == TClass::Date || b == TClass::Time)) {
    return TNumber::OfInteger(static_cast<std::int32_t>(low32(l) + dayOrMs(r)));
  }
  // The integer counts milliseconds here, while an integer added to a Date above counts days.
  if (a == TClass::Timestamp && b == TClass::Integer) return TNumber::OfFloat(ReadTokenDouble(l) + Extended(r));
  if (a == TClass::Integer && b == TClass::Timestamp) return TNumber::OfFloat(Extended(l) + ReadTokenDouble(r));
  // Pairs with a date or time that no rule above took, such as Date plus Date, are refused by
  // AddNumbers and so become NULL.
  return AddNumbers(l, r, false);
}

std::optional<TNumber> Subtract(const TExpToken& l, const TExpToken& r) {
  const TClass a = ClassOf(l.DataType);
  const TClass b = ClassOf(r.DataType);
  const auto dayOrMs = [](const TExpToken& t) { return static_cast<std::uint32_t>(ReadTokenInt32(t)); };
  if ((a == TClass::Date && b == TClass::Date) || (a == TClass::Time && b == TClass::Time)) {
    // Two Dates give a number of days and two Times a number of milliseconds, negative when the
    // right one is later.
    return TNumber::OfInteger(static_cast<std::int32_t>(dayOrMs(l) - dayOrMs(r)));
  }
  if ((a == TClass::Date || a == TClass::Time) && b == TClass::Integer) {
    return TNumber::OfInteger(static_cast<std::int32_t>(dayOrMs(l) - static_cast<std::uint32_t>(Bits(r))));
  }
  if (a == TClass::Timestamp) {
    switch (b) {
      case TClass::Timestamp:
      // Milliseconds turns a Date into its midnight, so both sides have the same unit. A Time is
      // already in milliseconds and is read directly below.
      case TClass::Date: return TNumber::OfFloat(ReadTokenDouble(l) - Milliseconds(r));
      case TClass::Time: return TNumber::OfFloat(ReadTokenDouble(l) - ReadTokenInt32(r));
      case TClass::Integer: return TNumber::OfFloat(ReadTokenDouble(l) - Extended(r));
      default: return std::nullopt;
    }
  }
  // What still has a date or time in it, such as an integer minus a Date or a Date minus a
  // Timestamp, has no meaning as a difference here and ends as NULL.
  if (a == TClass::Date || a == TClass::Time || b == TClass::Date || b == TClass::Time || b == TClass::Timestamp) {
    return std::nullopt;
  }
  return AddNumbers(l, r, true);
}

std::optional<TNumber> Multiply(const TExpToken& l, const TExpToken& r) {
  const TClass a = ClassOf(l.DataType);
  const TClass b = ClassOf(r.DataType);
  if (a == TClass::Integer && b == TClass::Integer) return TNumber::OfUnsigned(Bits(l) * Bits(r));
  const auto isNumber = [](TClass c) { return c == TClass::Integer || c == TClass::Float || c == TClass::Bcd; };
  if (!isNumber(a) || !isNumber(b)) return std::nullopt;
  // Both factors carry the scale S, so their product carries it twice and one is divided out: 2*S
  // times 3*S is 6*S*S, and over S that is 6*S, the units of 6.
  if (a == TClass::Bcd && b == TClass::Bcd) return TNumber::OfCurrency(Currency(l) * Currency(r) / CurrencyScale);
  // An integer factor carries no scale, so the product is already in units.
  if (a == TClass::Bcd && b == TClass::Integer) return TNumber::OfCurrency(Currency(l) * Extended(r));
  if (a == TClass::Integer && b == TClass::Bcd) return TNumber::OfCurrency(Extended(l) * Currency(r));
  // With a float the result is a plain amount, so the one scale factor in the product is removed.
  if (a == TClass::Bcd) return TNumber::OfFloat(Currency(l) * Extended(r) / CurrencyScale);
  if (b == TClass::Bcd) return TNumber::OfFloat(Extended(l) * Currency(r) / CurrencyScale);
  return TNumber::OfFloat(Extended(l) * Extended(r));
}

// Nothing for a pair it does not cover; a zero divisor is the caller's.
std::optional<TNumber> Divide(const TExpToken& l, const TExpToken& r) {
  const TClass a = ClassOf(l.DataType);
  const TClass b = ClassOf(r.DataType);
  const auto isNumber = [](TClass c) { return c == TClass::Integer || c == TClass::Float || c == TClass::Bcd; };
  if (!isNumber(a) || !isNumber(b)) return std::nullopt;
  // The scale cancels in the quotient and has to be put back: 6*S over 3*S is 2, and 2*S are the
  // units of 2.
  if (a == TClass::Bcd && b == TClass::Bcd) return TNumber::OfCurrency(Currency(l) / Currency(r) * CurrencyScale);
  if (a == TClass::Bcd && b == TClass::Integer) return TNumber::OfCurrency(Currency(l) / Extended(r));
  if (a == TClass::Integer && b == TClass::Bcd) {
    // The divisor is taken back to its amount and the dividend brought to units: 6 divided by 1.5
    // is 6*S / 1.5 = 4*S.
    return TNumber::OfCurrency(Extended(l) * CurrencyScale / (Currency(r) / CurrencyScale));
  }
  if (a == TClass::Bcd) return TNumber::OfFloat(Currency(l) / Extended(r) / CurrencyScale);
  if (b == TClass::Bcd) return TNumber::OfFloat(Extended(l) / (Currency(r) / CurrencyScale));
  // Two integers are divided as floats too, so 7 / 2 is 3.5 here. Only an integer result type cuts
  // it to 3, in NumberAsInteger.
  return TNumber::OfFloat(Extended(l) / Extended(r));
}

bool IsZeroDivisor(const TExpToken& token) {
  switch (ClassOf(token.DataType)) {
    case TClass::Integer: return TokenIntegerValue(token) == 0;
    case TClass::Float: return ReadTokenDouble(token) == 0.0;
    case TClass::Bcd: return ReadTokenCurrency(token) == 0;
    // Other classes need no test, because Divide refuses them and the result is NULL either way.
    default: return false;
  }
}

void Concatenate(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::string_view a = TokenText(left);
  const std::string_view b = TokenText(right);
  // The views point into the operands' buffers. When the result is one of those tokens, resizing
  // it would pull the text away, so the joined text is built separately first.
  if (&left == &result || &right == &result) {
    const std::string joined = std::string(a) + std::string(b);
    SetTokenText(result, joined);
    return;
  }
  // Written in place: the result is sized once, the texts copied after.
  CheckTextResultLength(static_cast<std::int64_t>(a.size()) + static_cast<std::int64_t>(b.size()));
  // One byte more than the texts for the closing zero: "ab" and "c" take 4 bytes.
  result.SetDataSize(static_cast<std::int32_t>(a.size() + b.size() + 1));
  std::uint8_t* p = result.Value();
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!a.empty()) std::memcpy(p, a.data(), a.size());
  if (!b.empty()) std::memcpy(p + a.size(), b.data(), b.size());
  p[a.size() + b.size()] = 0;
}

void ApplyArithmetic(TOpcode opcode, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  // Stands before the NULL test, so joining two texts does not turn NULL because one operand is;
  // each side adds what TokenText reads from it.
  if (opcode == op::Add && IsTextType(left.DataType) && IsTextType(right.DataType)) {
    Concatenate(left, right, result);
    return;
  }
  if (left.IsNull || right.IsNull) {
    SetTokenNull(result);
    return;
  }
  std::optional<TNumber> value;
  switch (opcode) {
    case op::Add: value = Add(left, right); break;
    case op::Subtract: value = Subtract(left, right); break;
    case op::Multiply: value = Multiply(left, right); break;
    case op::Divide:
      // Tested before Divide, which does not look for zero itself. A zero divisor gives NULL and
      // not an error.
      if (IsZeroDivisor(right)) {
        SetTokenNull(result);
        return;
      }
      value = Divide(left, right);
      break;
    case op::Mod:
      // Other pairs leave value empty and become NULL below. The remainder takes the sign of the
      // dividend: -7 modulo 3 is -1.
      if (IsIntegerType(left.DataType) && IsIntegerType(right.DataType)) {
        const std::int64_t dividend = TokenIntegerValue(left);
        const std::int64_t divisor = TokenIntegerValue(right);
        if (divisor == 0) {
          SetTokenNull(result);
          return;
        }
        // The remainder of any number divided by -1 is 0; computing it would
        // trap for the lowest 64-bit value.
        value = TNumber::OfInteger(divisor == -1 ? 0 : dividend % divisor);
      }
      break;
    // An opcode that is not arithmetic leaves the result token as it was.
    default: return;
  }
  if (!value) {
    SetTokenNull(result);
    return;
  }
  WriteNumber(result, *value);
}

}  // namespace

bool ComparisonHolds(TOpcode opcode, int sign) {
  switch (opcode) {
    case op::Equal: return sign == 0;
    case op::NotEqual: return sign != 0;
    case op::Greater: return sign > 0;
    case op::Less: return sign < 0;
    case op::GreaterOrEqual: return sign >= 0;
    case op::LessOrEqual: return sign <= 0;
    // An opcode that is no comparison never holds, whatever the sign.
    default: return false;
  }
}

void ApplyUnaryOperator(TOpcode opcode, const TExpToken& operand, TExpToken& result) {
  TBooleanResultGuard guard(result);
  switch (opcode) {
    // Answered before the NULL test below, so NOT always writes a boolean; a NULL operand is
    // judged by TokenTruth like any other.
    case op::Not: WriteTokenBoolean(result, !TokenTruth(operand)); return;
    case op::Negate:
    case op::UnaryPlus: break;
    default: return;
  }
  if (operand.IsNull) {
    SetTokenNull(result);
    return;
  }
  const bool negate = opcode == op::Negate;
  switch (ClassOf(operand.DataType)) {
    case TClass::Integer:
    case TClass::Date:
    case TClass::Time: {
      // Dates and Times are read as signed 32-bit values and widened with their sign, so that a
      // negative one stays the same number in 64 bits.
      const std::uint64_t bits = operand.DataType == dt::Date || operand.DataType == dt::Time
                                     ? static_cast<std::uint64_t>(static_cast<std::int64_t>(ReadTokenInt32(operand)))
                                     : Bits(operand);
      // Negating in unsigned arithmetic avoids signed overflow: 5 becomes -5, and the lowest
      // 64-bit integer, which has no positive counterpart, stays itself.
      WriteNumber(result, TNumber::OfUnsigned(negate ? 0 - bits : bits));
      return;
    }
    case TClass::Float:
    case TClass::Timestamp: {
      const double value = ReadTokenDouble(operand);
      WriteNumber(result, TNumber::OfFloat(negate ? -value : value));
      return;
    }
    case TClass::Bcd: {
      const long double value = Currency(operand);
      // The value is in currency units already, so it goes to OfCurrency without scaling.
      WriteNumber(result, TNumber::OfCurrency(negate ? -value : value));
      return;
    }
    default: SetTokenNull(result); return;
  }
}

void ApplyBinaryOperator(TOpcode opcode, const TExpToken& left, const TExpToken& right, TExpToken& result,
                         TLocaleId locale) {
  TBooleanResultGuard guard(result);
  // Only the low seven bits choose the operator, so 0x80 + n is handled like n. Compare and
  // ApplyArithmetic get the reduced opcode and need not mask it again.
  opcode = static_cast<TOpcode>(opcode & 0x7F);
  switch (opcode) {
    case op::Equal:
    case op::NotEqual:
    case op::Greater:
    case op::Less:
    case op::GreaterOrEqual:
    case op::LessOrEqual: WriteTokenBoolean(result, Compare(opcode, left, right, locale)); return;
    // Two-valued logic: NULL operands go through TokenTruth, and the result is a boolean in every
    // case. Both operands were computed by the caller, so && here skips only the second truth
    // test.
    case op::And: WriteTokenBoolean(result, TokenTruth(left) && TokenTruth(right)); return;
    case op::Or: WriteTokenBoolean(result, TokenTruth(left) || TokenTruth(right)); return;
    case op::Add:
    case op::Subtract:
    case op::Multiply:
    case op::Divide:
    case op::Mod: ApplyArithmetic(opcode, left, right, result); return;
    default: return;
  }
}

// Leaves out NullComparison, so the caller must deal with NULL operands first. Nothing is returned
// for pairs without an order, such as two byte values.
std::optional<int> CompareOrderedValues(const TExpToken& left, const TExpToken& right, TLocaleId locale) {
  // An ordering opcode: the pairs compared for = and <> alone are left out.
  return CompareValues(op::Less, left, right, locale);
}

void ComparePartialText(TOpcode opcode, std::int32_t compareLength, bool ignoreCase, const TExpToken& left,
                        const TExpToken& right, TExpToken& result, TLocaleId locale) {
  TBooleanResultGuard guard(result);
  // Only = and <> are defined on a partial text. The opcode is compared as given, without the mask
  // ApplyBinaryOperator applies.
  if (opcode != op::Equal && opcode != op::NotEqual) {
    WriteTokenBoolean(result, false);
    return;
  }
  // Comes before the type test, so that an untyped NULL operand follows the NULL rules instead of
  // failing as a non-text.
  if (const std::optional<bool> decided = NullComparison(opcode, left, right)) {
    WriteTokenBoolean(result, *decided);
    return;
  }
  // A pair that is not two texts is false for <> as well, in line with Compare for pairs without a
  // rule.
  if (!IsTextType(left.DataType) || !IsTextType(right.DataType)) {
    WriteTokenBoolean(result, false);
    return;
  }
  const bool equal = CompareTexts(left, right, locale, ignoreCase, compareLength) == 0;
  WriteTokenBoolean(result, opcode == op::Equal ? equal : !equal);
}

}  // namespace tarn

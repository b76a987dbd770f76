/*
 * Computes the value of a function-call token. EvaluateFunction picks a helper by the token's
 * Opcode; the helper evaluates the argument tokens in place, reads their values and writes the
 * result into the call token itself, so a nested call is worked out from the inside outwards.
 * Conditional functions evaluate just the branch they choose, while most others evaluate their
 * arguments first. Depending on the function, a bad input gives NULL, a default such as 0, or an
 * exception. Calls to custom functions pack their arguments into a record described by field
 * descriptors, with memo and BLOB bytes kept in a per-thread stack for the length of the call. The
 * replaceable random and GUID sources are shared between threads and guarded by one mutex.
 */
#include "engine/expr/Functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "engine/base/DateTime.h"
#include "engine/base/EngineError.h"
#include "engine/base/MemoryHelpers.h"
#include "engine/base/Rounding.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/expr/DateParts.h"
#include "engine/expr/Operators.h"
#include "engine/expr/TokenValues.h"
#include "engine/expr/ValueConversion.h"

namespace tarn {

namespace {

// ---- injectable sources ---------------------------------------------------

std::mutex SourceLock;
// Both sources are read and replaced under SourceLock. An empty one means that the built-in
// generator is used.
TRandomSource RandomSource;
TGuidSource GuidSource;

// One generator serves all threads, seeded once on first use. It changes its state on each draw,
// so the lock has to cover the draw as well.
double BuiltInRandom() {
  static std::mt19937_64 generator{std::random_device{}()};
  static std::mutex lock;
  std::lock_guard guard(lock);
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// The source is copied under the lock and called after the lock is released, so a slow source does
// not hold up other threads and a source that calls SetRandomSource does not deadlock.
double NextRandom() {
  TRandomSource source;
  {
    std::lock_guard guard(SourceLock);
    source = RandomSource;
  }
  const double value = source ? source() : BuiltInRandom();
  // Whatever a source answers, the value stays within [0, 1).
  if (!(value >= 0.0) || !(value < 1.0)) return 0.0;
  // The tests above are negated so that a NaN, which fails any comparison, also becomes 0.0, as do
  // -0.5 and 1.0.
  return value;
}

// Copies the source under the lock and calls it outside, as NextRandom does. The text it returns
// is used unchecked, and NewGuidText serves when no source is set.
std::string NextGuidText() {
  TGuidSource source;
  {
    std::lock_guard guard(SourceLock);
    source = GuidSource;
  }
  return source ? source() : NewGuidText();
}

// ---- memo and BLOB arguments of custom functions ---------------------------

// The memo and BLOB values of the custom-function calls running in this
// thread, innermost last.
thread_local std::vector<const std::vector<std::string>*> ActiveBlobTables;

// Makes one call's blob values the current ones for as long as the object lives. The destructor
// removes them even when the call throws, and a custom function that runs another one gets its own
// values back afterwards.
class TActiveBlobs {
 public:
  // Just the address is stored, so the vector must outlive this object.
  explicit TActiveBlobs(const std::vector<std::string>& values) { ActiveBlobTables.push_back(&values); }
  ~TActiveBlobs() { ActiveBlobTables.pop_back(); }
  // A copy would pop the stack a second time and remove the values of an outer call.
  TActiveBlobs(const TActiveBlobs&) = delete;
  TActiveBlobs& operator=(const TActiveBlobs&) = delete;
};

// ---- arguments --------------------------------------------------------------

TExpToken* Evaluated(TExpToken& token, std::size_t index, const TEvaluationContext& context) {
  // The value stays in the argument token, and that token is returned. A missing argument comes
  // back as null, which callers have to allow for.
  TExpToken* argument = token.GetArgument(index);
  if (argument != nullptr) EvaluateExpression(*argument, context);
  return argument;
}

// An integer argument at its full width; a float or decimal truncated and
// kept within the 64-bit range; 0 for anything else.
std::int64_t IntegerOf(const TExpToken* token) {
  if (token == nullptr) return 0;
  if (IsIntegerType(token->DataType)) return TokenIntegerValue(*token);
  if (token->DataType == dt::Float || token->DataType == dt::BCD) {
    // Truncation goes towards zero: 2.9 gives 2 and -2.9 gives -2.
    const long double value = std::trunc(TokenNumericValue(*token));
    // Only a NaN differs from itself; it must be caught before the cast.
    if (!(value == value)) return 0;
    // Casting a floating value outside the integer range is undefined, so both ends are cut off
    // before the cast below.
    if (value >= 9223372036854775807.0L) return INT64_MAX;
    if (value <= -9223372036854775808.0L) return INT64_MIN;
    return static_cast<std::int64_t>(value);
  }
  return 0;
}

// A missing argument reads as empty text. The NULL flag is not looked at here; callers that care
// test it themselves.
std::string_view TextOf(const TExpToken* token) { return token != nullptr ? TokenText(*token) : std::string_view{}; }

// A missing argument counts as NULL.
bool IsNullArgument(const TExpToken* token) { return token == nullptr || token->IsNull; }

// Writes a text result; an empty one makes the token NULL.
void SetTextResult(TExpToken& token, std::string_view text) {
  SetTokenText(token, text);
  // Set after the text is written, so that the write cannot undo it.
  if (text.empty()) token.IsNull = true;
}

// ---- string functions ---------------------------------------------------------

void EvaluateCaseChange(TExpToken& token, const TEvaluationContext& context) {
  TExpToken* argument = Evaluated(token, 0, context);
  if (argument == nullptr) return;
  CopyTokenValue(token, *argument);
  // The locale functions change characters in place, so they work on a private, zero-terminated
  // copy rather than on the token's own value.
  std::string text(TokenText(token));
  if (token.Opcode == op::Upper) {
    LocaleStrUpper(context.Locale, text.data());
  } else {
    LocaleStrLower(context.Locale, text.data());
  }
  const bool wasNull = token.IsNull;
  // Passing c_str() means that the text ends at the first zero byte.
  SetTokenText(token, text.c_str());
  // Puts back the NULL state from before the write, so that upper- or lowercasing does not alter
  // it.
  token.IsNull = wasNull;
}

// Positions count from 1. For 'abcdef' with start 5 and count 10, available is 6 - 4 = 2, so the
// result is 'ef'.
void EvaluateSubstring(TExpToken& token, const TEvaluationContext& context) {
  const std::string_view text = TextOf(Evaluated(token, 0, context));
  std::int64_t start = IntegerOf(Evaluated(token, 1, context));
  // A start of zero or less moves to the first character without shortening the count.
  if (start < 1) start = 1;
  const auto length = static_cast<std::int64_t>(text.size());
  // Without a count the rest of the text is taken. A start beyond the end makes this negative, as
  // with start 9 in 6 characters (-2), and the next line turns that into 0.
  std::int64_t count = token.GetArgument(2) != nullptr ? IntegerOf(Evaluated(token, 2, context)) : length - start + 1;
  if (count < 0) count = 0;
  // The result never reaches past the text that exists.
  const std::int64_t available = start - 1 < length ? length - (start - 1) : 0;
  count = std::min(count, available);
  // substr throws when its start lies beyond the end, so it is called only when at least one
  // character is available.
  SetTextResult(token, count > 0 ? text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count))
                                 : std::string_view{});
}

// The arguments come as search text, replacement and then the text to work on.
void EvaluateReplace(TExpToken& token, const TEvaluationContext& context) {
  const std::string_view text = TextOf(Evaluated(token, 2, context));
  const std::string_view replacement = TextOf(Evaluated(token, 1, context));
  const std::string_view search = TextOf(Evaluated(token, 0, context));
  // An empty search text is found at every position without moving forward, so the loop below
  // would not advance. Equal search and replacement texts would change nothing.
  if (search.empty() || search == replacement) {
    SetTextResult(token, std::string(text));
    return;
  }
  std::string result;
  std::size_t from = 0;
  for (;;) {
    const std::size_t found = text.find(search, from);
    if (found == std::string_view::npos) break;
    result.append(text.substr(from, found - from)).append(replacement);
    if (static_cast<std::int64_t>(result.size()) > MaxExprTextLength) break;
    // The search goes on behind the match in the original text, so a replacement is not searched
    // again: replacing 'aa' by 'b' in 'aaa' gives 'ba'.
    from = found + search.size();
  }
  result.append(text.substr(std::min(from, text.size())));
  SetTextResult(token, result);
}

// Counts matches that do not overlap: 'aa' occurs twice in 'aaaa' and once in 'aaa'.
std::int64_t CountOccurrences(std::string_view sub, std::string_view text) {
  // An empty sub would match without moving from forward, and the loop would not end.
  if (sub.empty()) return 0;
  std::int64_t count = 0;
  for (std::size_t from = text.find(sub); from != std::string_view::npos; from = text.find(sub, from + sub.size())) {
    ++count;
  }
  return count;
}

// Both functions answer 0 rather than NULL when the searched text is NULL or missing, or when the
// sought text is empty.
void EvaluatePosOrOccurs(TExpToken& token, const TEvaluationContext& context) {
  const std::string_view sub = TextOf(Evaluated(token, 0, context));
  const TExpToken* searched = Evaluated(token, 1, context);
  std::int64_t result = 0;
  if (!IsNullArgument(searched)) {
    const std::string_view text = TokenText(*searched);
    if (token.Opcode == op::Occurs) {
      result = CountOccurrences(sub, text);
    } else if (!sub.empty() && !text.empty()) {
      const std::size_t found = text.find(sub);
      // Positions count from 1, which leaves 0 for not found: 'b' in 'abc' is found at offset 1
      // and gives 2.
      result = found == std::string_view::npos ? 0 : static_cast<std::int64_t>(found) + 1;
    }
  }
  WriteTokenInt32(token, result);
}

// Argument 0 is the trim character and argument 1 the text.
void EvaluateTrim(TExpToken& token, const TEvaluationContext& context) {
  TExpToken* text = Evaluated(token, 1, context);
  TExpToken* trimCharacter = token.GetArgument(0);
  // The trim character is a constant; anything else is evaluated so that no
  // stale value is read.
  if (trimCharacter != nullptr && trimCharacter->Kind != tk::ConstantValue) {
    EvaluateExpression(*trimCharacter, context);
  }
  if (text == nullptr) return;
  CopyTokenValue(token, *text);
  std::string_view value = TokenText(token);
  const std::string_view trim = TextOf(trimCharacter);
  if (!trim.empty()) {
    // Only the first character of the trim text counts, however long it is.
    const char c = trim.front();
    // Each test rules out just the opposite side, so TrimBoth runs both loops. With 'x', the text
    // 'xxabx' becomes 'ab' for both, 'abx' for leading and 'xxab' for trailing.
    if (token.Opcode != op::TrimTrailing) {
      while (!value.empty() && value.front() == c) value.remove_prefix(1);
    }
    if (token.Opcode != op::TrimLeading) {
      while (!value.empty() && value.back() == c) value.remove_suffix(1);
    }
  }
  // The view still refers to the token's own value, so it is copied before that value is
  // overwritten.
  const std::string result(value);
  SetTextResult(token, result);
}

void EvaluateLeftRight(TExpToken& token, const TEvaluationContext& context) {
  const std::string_view text = TextOf(Evaluated(token, 0, context));
  std::int64_t count = IntegerOf(Evaluated(token, 1, context));
  // The clamp keeps both substr calls within the text: a count of 10 on 'hello' gives the whole
  // word, and a negative count gives an empty result, which becomes NULL. RIGHT with 2 starts at 5
  // - 2 = 3 and gives 'lo'.
  count = std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(text.size()));
  const auto n = static_cast<std::size_t>(count);
  SetTextResult(token, token.Opcode == op::Left ? text.substr(0, n) : text.substr(text.size() - n));
}

void EvaluateRepeat(TExpToken& token, const TEvaluationContext& context) {
  const std::string_view text = TextOf(Evaluated(token, 0, context));
  std::int64_t count = IntegerOf(Evaluated(token, 1, context));
  if (count < 0) count = 0;
  // This also keeps the division below from dividing by a zero length.
  if (text.empty() || count == 0) {
    SetTextResult(token, {});
    return;
  }
  // Refused before anything is allocated when the result would be too long.
  if (count > MaxExprTextLength / static_cast<std::int64_t>(text.size())) {
    RaiseError(err::SqlExecutionError, {.Message = "The result of REPEAT would be longer than " +
                                                   std::to_string(MaxExprTextLength) + " characters"});
  }
  std::string result;
  result.reserve(static_cast<std::size_t>(count) * text.size());
  for (std::int64_t i = 0; i < count; ++i) result.append(text);
  SetTextResult(token, result);
}

void EvaluateConcat(TExpToken& token, const TEvaluationContext& context) {
  const std::string_view first = TextOf(Evaluated(token, 0, context));
  const std::string_view second = TextOf(Evaluated(token, 1, context));
  std::string joined;
  joined.reserve(first.size() + second.size());
  joined.append(first).append(second);
  token.Scale = 0;
  // Written without SetTextResult, so an empty result is not turned into NULL by this function.
  SetTokenText(token, joined);
}

// ---- dates ---------------------------------------------------------------------

TDateTime DateTimeOfDay(std::int32_t dayNumber) { return static_cast<TDateTime>(dayNumber) - DateDelta; }

// Day number and milliseconds of the day of a stored timestamp; false when
// it holds no representable moment.
bool SplitTimestamp(double milliseconds, std::int32_t& dayNumber, std::int32_t& msOfDay) {
  // Below 9.0e15 a double still holds whole milliseconds exactly, and the day number fits into 32
  // bits. The finite test keeps NaN and infinity away from llround.
  if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > 9.0e15) return false;
  const auto total = static_cast<std::int64_t>(std::llround(milliseconds));
  std::int64_t day = total / MSecsPerDay;
  std::int64_t rest = total % MSecsPerDay;
  // C++ division rounds towards zero, so a negative total leaves a negative rest. For -1 the day
  // is 0 and the rest -1, which becomes day -1 with MSecsPerDay - 1 milliseconds.
  if (rest < 0) {
    rest += MSecsPerDay;
    --day;
  }
  dayNumber = static_cast<std::int32_t>(day);
  msOfDay = static_cast<std::int32_t>(rest);
  return true;
}

void EvaluateCurrent(TExpToken& token) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(GetCurrentDateTime(), stamp)) {
    SetTokenNull(token);
    return;
  }
  switch (token.Opcode) {
    case op::CurrentDate: WriteTokenInt32(token, stamp.Date); break;
    case op::CurrentTime: WriteTokenInt32(token, stamp.Time); break;
    default:
      // A timestamp is one count of milliseconds, the form SplitTimestamp takes apart. The date is
      // made a double first because the product would not fit into 32 bits.
      WriteTokenDouble(token, static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time);
      break;
  }
}

void EvaluateFromMSecs(TExpToken& token, const TEvaluationContext& context) {
  const TExpToken* argument = Evaluated(token, 0, context);
  if (IsNullArgument(argument)) {
    SetTokenNull(token);
    return;
  }
  const long double value = std::trunc(TokenNumericValue(*argument));
  // Written as a negated range test so that a NaN is caught too. Values outside 64 bits give NULL
  // here, unlike in IntegerOf, which cuts them off at the limits.
  if (!(value > -9223372036854775808.0L && value < 9223372036854775808.0L)) {
    SetTokenNull(token);
    return;
  }
  const auto ms = static_cast<std::int64_t>(value);
  std::int32_t result = 0;
  switch (token.Opcode) {
    case op::YearsFromMSecs: result = YearsFromMSecs(ms); break;
    case op::DaysFromMSecs: result = DaysFromMSecs(ms); break;
    case op::HoursFromMSecs: result = HoursFromMSecs(ms); break;
    case op::MinsFromMSecs: result = MinsFromMSecs(ms); break;
    case op::SecsFromMSecs: result = SecsFromMSecs(ms); break;
    default: result = MSecsFromMSecs(ms); break;
  }
  WriteTokenInt32(token, result);
}

// ---- conditional functions -------------------------------------------------------

void EvaluateIf(TExpToken& token, const TEvaluationContext& context) {
  // Only the chosen branch is evaluated, so an error in the other one does not surface. A missing
  // condition counts as false.
  const TExpToken* condition = Evaluated(token, 0, context);
  const bool holds = condition != nullptr && TokenTruth(*condition);
  // The branches may differ in type, so the value is cast into the token's own type. Without a
  // chosen branch the token stays as it was.
  if (TExpToken* chosen = Evaluated(token, holds ? 1 : 2, context)) CastTokenValue(token, *chosen);
}

void EvaluateCoalesce(TExpToken& token, const TEvaluationContext& context) {
  // Stops at the first argument that is not NULL; the ones behind it are not evaluated.
  for (std::size_t i = 0; i < token.ArgumentCount(); ++i) {
    TExpToken* argument = Evaluated(token, i, context);
    if (argument != nullptr && !argument->IsNull) {
      CastTokenValue(token, *argument);
      return;
    }
  }
  SetTokenNull(token);
}

// Takes three arguments: the tested value, the result when it is NULL and the result when it is
// not. Only the chosen one of the last two is evaluated.
void EvaluateIfNull(TExpToken& token, const TEvaluationContext& context) {
  const TExpToken* tested = Evaluated(token, 0, context);
  if (TExpToken* chosen = Evaluated(token, IsNullArgument(tested) ? 1 : 2, context)) CastTokenValue(token, *chosen);
}

void EvaluateNullIf(TExpToken& token, const TEvaluationContext& context) {
  TExpToken* first = Evaluated(token, 0, context);
  TExpToken* second = Evaluated(token, 1, context);
  if (first == nullptr || second == nullptr) return;
  // An optional third argument serves as the place for the comparison's result, so that the call's
  // own token is not overwritten by it. Without one, a local Boolean token is used.
  TExpToken* work = token.GetArgument(2);
  TExpToken local;
  if (work == nullptr) {
    local.DataType = dt::Boolean;
    work = &local;
  }
  ApplyBinaryOperator(op::Equal, *first, *second, *work, context.Locale);
  if (TokenTruth(*work)) {
    SetTokenNull(token);
    return;
  }
  CopyTokenValue(token, *first);
  // The first value is passed on with its NULL state, so a NULL first argument that did not
  // compare as equal stays NULL.
  token.IsNull = first->IsNull;
}

void EvaluateCase(TExpToken& token, const TEvaluationContext& context) {
  // The WHEN conditions and the THEN results are two parallel lists, matched by index. Conditions
  // are tested in order, and neither later conditions nor unchosen results are evaluated.
  TExpToken* whenList = token.GetArgument(0);
  TExpToken* thenList = token.GetArgument(1);
  if (whenList == nullptr || thenList == nullptr) return;
  std::size_t i = 0;
  for (; i < whenList->ArgumentCount(); ++i) {
    TExpToken* condition = Evaluated(*whenList, i, context);
    if (condition != nullptr && TokenTruth(*condition)) {
      if (TExpToken* result = Evaluated(*thenList, i, context)) CastTokenValue(token, *result);
      return;
    }
  }
  // The loop has left i at the number of conditions, so an ELSE is the extra last entry of the
  // THEN list: with two WHENs (0 and 1) it is entry 2. Without one the result is NULL.
  if (TExpToken* otherwise = Evaluated(*thenList, i, context)) {
    CastTokenValue(token, *otherwise);
  } else {
    SetTokenNull(token);
  }
}

// ---- numbers ---------------------------------------------------------------------

void EvaluateAbs(TExpToken& token, const TEvaluationContext& context) {
  const TExpToken* argument = Evaluated(token, 0, context);
  if (IsNullArgument(argument)) {
    SetTokenNull(token);
    return;
  }
  CopyTokenValue(token, *argument);
  switch (token.DataType) {
    case dt::SmallInt: {
      const std::int16_t v = ReadTokenInt16(token);
      WriteTokenInt16(token, v < 0 ? static_cast<std::int64_t>(0u - static_cast<std::uint16_t>(v)) : v);
      break;
    }
    case dt::Integer: {
      const std::int32_t v = ReadTokenInt32(token);
      // Negating as unsigned avoids signed overflow for the lowest value. For -5 the unsigned form
      // is 4294967291, and 0 minus that wraps round to 5.
      WriteTokenInt32(token, v < 0 ? static_cast<std::int64_t>(0u - static_cast<std::uint32_t>(v)) : v);
      break;
    }
    case dt::LargeInt: {
      const std::int64_t v = ReadTokenInt64(token);
      WriteTokenInt64(token, v < 0 ? static_cast<std::int64_t>(0ull - static_cast<std::uint64_t>(v)) : v);
      break;
    }
    case dt::Float: WriteTokenDouble(token, std::fabs(ReadTokenDouble(token))); break;
    case dt::BCD: {
      const TCurrency v = ReadTokenCurrency(token);
      WriteTokenCurrency(token, CurrencyFromExtended(std::fabs(static_cast<long double>(v))));
      break;
    }
    default: break;
  }
}

// ROUND and TRUNCATE: floats and decimals to a number of places; integers
// keep their value.
void EvaluateRoundOrTruncate(TExpToken& token, const TEvaluationContext& context) {
  const TExpToken* number = Evaluated(token, 0, context);
  const TExpToken* placesArgument = Evaluated(token, 1, context);
  if (IsNullArgument(number)) {
    SetTokenNull(token);
    return;
  }
  // Only the low byte is used, so the number of places passed on lies within 0 to 255. A missing
  // argument means 0 places.
  const int places = placesArgument != nullptr ? static_cast<int>(IntegerOf(placesArgument) & 0xFF) : 0;
  const bool round = token.Opcode == op::Round;
  switch (number->DataType) {
    case dt::Float: {
      const double value = ReadTokenDouble(*number);
      CopyTokenValue(token, *number);
      WriteTokenDouble(token, round ? RoundToDecimals(places, value) : TruncateToDecimals(places, value));
      break;
    }
    case dt::BCD: {
      const TCurrency value = ReadTokenCurrency(*number);
      // The result's own scale is kept across the copy, so that the number's scale cannot take its
      // place before the value is written.
      const std::uint8_t scale = token.Scale;
      CopyTokenValue(token, *number);
      token.Scale = scale;
      WriteTokenCurrency(token, round ? RoundCurrToDecimals(places, value) : TruncateCurrToDecimals(places, value));
      break;
    }
    default: CopyTokenValue(token, *number); break;
  }
}

void EvaluateCeilingOrFloor(TExpToken& token, const TEvaluationContext& context) {
  const TExpToken* argument = Evaluated(token, 0, context);
  if (IsNullArgument(argument)) {
    SetTokenNull(token);
    return;
  }
  const long double value = TokenNumericValue(*argument);
  // Negative values show the difference: -1.5 gives -1 for CEILING and -2 for FLOOR.
  const long double whole = token.Opcode == op::Ceiling ? std::ceil(value) : std::floor(value);
  // The upper bound is excluded because 2 to the power 63 is one more than the largest 64-bit
  // integer. A NaN fails the test as well and gives NULL.
  if (!(whole >= -9223372036854775808.0L && whole < 9223372036854775808.0L)) {
    SetTokenNull(token);
    return;
  }
  WriteTokenInt64(token, static_cast<std::int64_t>(whole));
}

// Base to a whole power by repeated squaring, in extended precision.
long double WholePower(long double base, std::uint32_t n) {
  // Each bit of n stands for one squaring of base. For 2 to the power 5, the lowest bit makes
  // result 2, base grows to 4 and 16, and the top bit gives 2 * 16 = 32.
  long double result = 1.0L;
  while (n != 0) {
    if ((n & 1) != 0) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

double Power(long double base, long double exponent) {
  // Tested before the base, so 0 to the power 0 is 1.
  if (exponent == 0) return 1.0;
  if (base == 0) {
    if (exponent > 0) return 0.0;
    throw EExprMathError(exprmsg::FloatDivisionByZero);
  }
  // The limit makes the cast to 32 bits valid and lets n be negated without overflow.
  if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0L) {
    const auto n = static_cast<std::int32_t>(exponent);
    if (n > 0) return static_cast<double>(WholePower(base, static_cast<std::uint32_t>(n)));
    // A negative exponent takes the reciprocal: 2 to the power -3 is 1 / 8.
    return static_cast<double>(1.0L / WholePower(base, static_cast<std::uint32_t>(-n)));
  }
  // The logarithm below has no real value for a negative base. Whole exponents within the limit
  // have already returned, so -2 to the power 3 does not get here.
  if (base < 0) throw EExprMathError(exprmsg::InvalidFloatOperation);
  return static_cast<double>(std::exp(std::log(base) * exponent));
}

// The functions of one or two float arguments, NULL for a NULL argument.
void EvaluateMath(TExpToken& token, const TEvaluationContext& context) {
  const TExpToken* first = Evaluated(token, 0, context);
  const TExpToken* second = nullptr;
  // Only these two functions have a second argument. The cases below read second without a test,
  // so a new function of two arguments must be added here too.
  if (token.Opcode == op::ATan2 || token.Opcode == op::Power) {
    second = Evaluated(token, 1, context);
    if (IsNullArgument(second)) {
      SetTokenNull(token);
      return;
    }
  }
  if (IsNullArgument(first)) {
    SetTokenNull(token);
    return;
  }
  const long double x = TokenNumericValue(*first);
  // A failure that gives NULL instead of ending the evaluation.
  const auto nullUnless = [&token](bool ok, long double value) {
    // The value is computed before this test runs, so acos(2) arrives as a NaN and is dropped
    // because ok is false. The finite test also turns an overflow, as in EXP of a large number,
    // into NULL.
    if (ok && std::isfinite(value)) {
      WriteTokenDouble(token, static_cast<double>(value));
    } else {
      SetTokenNull(token);
    }
  };
  // A failure that ends the evaluation.
  const auto raiseUnless = [&token, x](long double value) {
    // A NaN that was already in x passes through; only one that the function itself produced
    // raises. The next line treats infinity in the same way, so the sine of infinity raises
    // because it turns into a NaN.
    if (std::isnan(value) && !std::isnan(x)) throw EExprMathError(exprmsg::InvalidFloatOperation);
    if (std::isinf(value) && std::isfinite(x)) throw EExprMathError(exprmsg::InvalidFloatOperation);
    WriteTokenDouble(token, static_cast<double>(value));
  };
  switch (token.Opcode) {
    case op::ACos: nullUnless(x >= -1 && x <= 1, std::acos(x)); break;
    case op::ASin: nullUnless(x >= -1 && x <= 1, std::asin(x)); break;
    case op::ATan: raiseUnless(std::atan(x)); break;
    case op::ATan2: raiseUnless(std::atan2(x, TokenNumericValue(*second))); break;
    case op::Cos: raiseUnless(std::cos(x)); break;
    case op::Sin: raiseUnless(std::sin(x)); break;
    case op::Tan: raiseUnless(std::tan(x)); break;
    case op::Cot: {
      const long double tangent = std::tan(x);
      // COT of 0 gives NULL, since the tangent there is 0.
      nullUnless(tangent != 0, 1.0L / tangent);
      break;
    }
    case op::Degrees: raiseUnless(x * 180.0L / std::numbers::pi_v<long double>); break;
    case op::Radians: raiseUnless(x * std::numbers::pi_v<long double> / 180.0L); break;
    case op::Exp: nullUnless(true, std::exp(x)); break;
    case op::Log: nullUnless(x > 0, std::log(x)); break;
    case op::Log10: nullUnless(x > 0, std::log10(x)); break;
    case op::Sqrt:
      // A negative SQRT argument raises, whereas LOG, LOG10, ACOS and ASIN give NULL outside their
      // range.
      if (x < 0) throw EExprMathError(exprmsg::InvalidFloatOperation);
      WriteTokenDouble(token, static_cast<double>(std::sqrt(x)));
      break;
    case op::Power: WriteTokenDouble(token, Power(x, TokenNumericValue(*second))); break;
    default: break;
  }
}

void EvaluateSign(TExpToken& token, const TEvaluationContext& context) {
  const TExpToken* argument = Evaluated(token, 0, context);
  if (IsNullArgument(argument)) {
    SetTokenNull(token);
    return;
  }
  const long double value = TokenNumericValue(*argument);
  // A NaN fails both comparisons and gives 0.
  WriteTokenInt32(token, value < 0 ? -1 : (value > 0 ? 1 : 0));
}

void EvaluateRand(TExpToken& token, const TEvaluationContext& context) {
  const TExpToken* range = Evaluated(token, 0, context);
  const double random = NextRandom();
  // Without a range, or with a NULL one, the result is the fraction itself.
  if (IsNullArgument(range)) {
    WriteTokenDouble(token, random);
    return;
  }
  // An integer in [0, range); a negative range gives one in (range, 0].
  const std::int64_t n = IntegerOf(range);
  // With 0.75 drawn, a range of 6 gives 4.5, cut to 4, and a range of -6 gives -4. The whole
  // number is still stored as a double.
  WriteTokenDouble(token, n == 0 ? 0.0 : static_cast<double>(std::trunc(static_cast<long double>(random) * n)));
}

// ---- services -----------------------------------------------------------------------

void EvaluateTextSearch(TExpToken& token, const TEvaluationContext& context) {
  const std::string_view search = TextOf(Evaluated(token, 0, context));
  const TExpToken* column = Evaluated(token, 1, context);
  if (token.Opcode == op::TextSearch) {
    // Without a column, without services or when the service gives no answer, the result is false
    // (or a count of 0), not NULL.
    std::optional<bool> found;
    if (column != nullptr && context.Services != nullptr) found = context.Services->TextSearch(*column, search);
    WriteTokenBoolean(token, found.value_or(false));
  } else {
    std::optional<std::int32_t> count;
    if (column != nullptr && context.Services != nullptr) count = context.Services->TextOccurs(*column, search);
    // The count is an Integer, as the type checker types it.
    WriteTokenInt32(token, count.value_or(0));
  }
}

void EvaluateLastAutoInc(TExpToken& token, const TEvaluationContext& context) {
  std::int64_t value = 0;
  // Source can hold other things than a table. In those cases, for a null table or without
  // services, the value is 0.
  if (auto* const* table = std::get_if<TSourceTable*>(&token.Source);
      table != nullptr && *table != nullptr && context.Services != nullptr) {
    value = context.Services->GetLastAutoIncValue(*table);
  }
  WriteTokenInt32(token, value);
}

}  // namespace

// Looks only at the innermost call running in this thread. The view points into that call's
// values, so it must not be kept after the call returns.
std::string_view GetCustomFunctionBlob(std::uint64_t handle) {
  if (ActiveBlobTables.empty()) return {};
  const std::vector<std::string>& values = *ActiveBlobTables.back();
  // Handles count from 1. Zero and numbers beyond the arguments give an empty view, as does a call
  // from outside a custom function.
  if (handle == 0 || handle > values.size()) return {};
  return values[handle - 1];
}

// Setting an empty source goes back to the built-in generator. A draw already running keeps the
// copy it took.
void SetRandomSource(TRandomSource source) {
  std::lock_guard guard(SourceLock);
  RandomSource = std::move(source);
}

void SetGuidSource(TGuidSource source) {
  std::lock_guard guard(SourceLock);
  GuidSource = std::move(source);
}

// The part to extract comes from the Opcode of result. A part that the source type does not have
// is 0, not NULL: the hour of a Date, or the year of a Time.
void ExtractDatePart(const TExpToken& source, TExpToken& result) {
  if (source.IsNull) {
    SetTokenNull(result);
    return;
  }
  std::int32_t dayNumber = 0;
  std::int32_t msOfDay = 0;
  bool hasDate = false;
  bool hasTime = false;
  switch (source.DataType) {
    case dt::Date:
      dayNumber = ReadTokenInt32(source);
      hasDate = true;
      break;
    case dt::Time:
      msOfDay = ReadTokenInt32(source);
      hasTime = true;
      break;
    case dt::Timestamp:
      // Both flags follow from one split, so a timestamp without a valid moment has neither part
      // and each extraction gives 0.
      hasDate = hasTime = SplitTimestamp(ReadTokenDouble(source), dayNumber, msOfDay);
      break;
    default: break;
  }
  int year = 0, month = 0, day = 0;
  if (hasDate) DecodeDate(DateTimeOfDay(dayNumber), year, month, day);
  // A year of 0 is taken as the sign of a date that could not be decoded, and the calendar
  // functions below are then not called.
  const bool validDate = hasDate && year != 0;
  std::int64_t value = 0;
  switch (result.Opcode) {
    case op::ExtractWeek: value = validDate ? ISOWeekNumber(DateTimeOfDay(dayNumber)) : 0; break;
    case op::ExtractDayOfWeek: value = validDate ? ISODayOfWeek(DateTimeOfDay(dayNumber)) : 0; break;
    case op::ExtractDayOfYear: value = validDate ? DayOfTheYear(DateTimeOfDay(dayNumber)) : 0; break;
    case op::ExtractYear: value = year; break;
    case op::ExtractMonth: value = month; break;
    case op::ExtractDay: value = day; break;
    // Worked through for 3725250 milliseconds: hour 1, minute 62 % 60 = 2, second 3725 % 60 = 5
    // and millisecond 250.
    case op::ExtractHour: value = hasTime ? msOfDay / 3600000 : 0; break;
    case op::ExtractMinute: value = hasTime ? msOfDay / 60000 % 60 : 0; break;
    case op::ExtractSecond: value = hasTime ? msOfDay / 1000 % 60 : 0; break;
    case op::ExtractMSecond: value = hasTime ? msOfDay % 1000 : 0; break;
    default: break;
  }
  WriteTokenInt32(result, value);
}

// Works in two passes over the arguments, one to size the record and one to fill it, then makes
// the call and copies the answer into the token. Without services or a matching declaration the
// token is left as it was.
void CallCustomFunction(TExpToken& token, const TEvaluationContext& context) {
  if (context.Services == nullptr) return;
  const TCustomFunctionDecl* declaration = context.Services->FindCustomFunction(token.Text);
  if (declaration == nullptr) return;
  // Surplus arguments are ignored, and missing ones are not passed at all, so ParamCount may be
  // lower than the declared number.
  const std::size_t count = std::min<std::size_t>(declaration->ParamCount, token.ArgumentCount());
  for (std::size_t i = 0; i < count; ++i) Evaluated(token, i, context);

  // A memo or BLOB argument travels as its length and a handle: the
  // 1-based argument number, which the call turns back into its bytes.
  constexpr std::int32_t kHandleSlotSize = 4 + 8;
  // Sized once and not grown afterwards, so the addresses collected in pointers stay valid through
  // the call.
  std::vector<TFieldDescriptor> descriptors(count);
  std::vector<const TFieldDescriptor*> pointers(count);
  std::vector<std::string> blobValues(count);
  std::size_t recordSize = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TExpToken* argument = token.GetArgument(i);
    const std::int32_t size = argument == nullptr ? 0
                              : argument->ParamDataType() == dt::Blob ? kHandleSlotSize
                                                                       : std::max(argument->ParamDataSize(), 0);
    // Each argument takes one presence byte and then its value. The sizes must follow the same
    // rules as in the filling loop below, or that loop would write past the record.
    recordSize += static_cast<std::size_t>(size) + 1;
  }
  std::vector<std::uint8_t> record(recordSize, 0);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TExpToken* argument = token.GetArgument(i);
    TFieldDescriptor& descriptor = descriptors[i];
    pointers[i] = &descriptor;
    const std::string number = std::to_string(i + 1);
    descriptor.FieldNumber = static_cast<std::int16_t>(i + 1);
    descriptor.Offset = static_cast<std::uint16_t>(std::min<std::size_t>(offset, 0xFFFF));
    if (argument == nullptr) {
      descriptor.FieldName = "Param_" + number;
      // A missing argument takes just its presence byte, which stays 0 from the initial fill.
      offset += 1;
      continue;
    }
    if (argument->Kind == tk::ColumnName) {
      std::string table = context.Services->GetSourceName(argument->Source);
      if (table.empty()) table = argument->TableName;
      // The argument number sets apart two uses of the same column.
      descriptor.FieldName = table + "_" + argument->Name + "_" + number;
    } else {
      descriptor.FieldName = "Param_" + number;
    }
    if (descriptor.FieldName.size() > MaxFieldNameLength) descriptor.FieldName.resize(MaxFieldNameLength);
    descriptor.DataType = argument->ParamDataType();
    descriptor.SubType = argument->ParamSubType();
    const bool blob = descriptor.DataType == dt::Blob;
    const std::int32_t size = blob ? kHandleSlotSize : std::max(argument->ParamDataSize(), 0);
    descriptor.Size = static_cast<std::uint16_t>(std::min(size, 0xFFFF));
    descriptor.PhysicalSize = descriptor.Size;
    descriptor.Scale = argument->Scale;
    descriptor.PhysicalScale = argument->Scale;

    bool present = !argument->IsNull;
    // The value starts behind the presence byte, which is written last, once the text is known.
    std::uint8_t* slot = record.data() + offset + 1;
    std::string_view text;
    const bool isString = argument->DataType == dt::String;
    if (isString || blob) {
      // For a value that is not a string, the last byte of its size is left out, and the length is
      // kept within the value's capacity and not below 0.
      text = isString ? TokenText(*argument)
                      : std::string_view(reinterpret_cast<const char*>(argument->Value()),
                                         static_cast<std::size_t>(std::max(
                                             std::min(argument->Size(), argument->ValueCapacity()) - 1, 0)));
      // Trailing blanks are dropped except for FixedChar: 'ab  ' is passed as 'ab', and a text of
      // blanks only is passed as absent.
      if (isString && argument->SubType != st::FixedChar) {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        if (text.empty()) present = false;
      }
    }
    if (blob) {
      // The record carries only the length and the handle, so the bytes are copied here, where
      // GetCustomFunctionBlob finds them at handle - 1.
      blobValues[i].assign(text);
      const auto length = static_cast<std::uint32_t>(text.size());
      const std::uint64_t handle = i + 1;
      // Lowest byte first, whatever the machine's own order: a length of 300 is stored as 44, 1,
      // 0, 0.
      for (int b = 0; b < 4; ++b) slot[b] = static_cast<std::uint8_t>(length >> (8 * b));
      for (int b = 0; b < 8; ++b) slot[4 + b] = static_cast<std::uint8_t>(handle >> (8 * b));
    } else if (isString) {
      // One byte of the slot is left for the terminating zero, which is there already because the
      // record was filled with zeros. A size of 11 holds up to 10 characters; longer text is cut.
      const std::size_t room = size > 0 ? static_cast<std::size_t>(size - 1) : 0;
      std::memcpy(slot, text.data(), std::min(text.size(), room));
    } else {
      argument->CopyParamValue(slot);
    }
    record[offset] = present ? 1 : 0;
    offset += static_cast<std::size_t>(size) + 1;
  }

  TCustomFunctionCall call;
  call.Name = token.Text;
  // The function receives its name in upper case, however the expression spelled it.
  for (char& c : call.Name) c = AnsiUpperChar(c);
  call.ParamCount = static_cast<std::uint16_t>(count);
  // The descriptors and the record are locals of this function, so the pointers in call are valid
  // only while the call runs.
  call.ParamDescs = pointers.data();
  call.ArgRecord = record.data();
  call.ResultType = token.DataType;
  std::optional<TByteBuffer> result;
  try {
    // Lives inside the try block, so the blob values leave the stack before the handler below
    // runs.
    const TActiveBlobs active(blobValues);
    result = context.Services->CallCustomFunction(call);
  } catch (...) {
    // An exception from a custom function does not end the evaluation; like an empty answer, it
    // makes the result NULL.
    result.reset();
  }
  if (!result || result->empty()) {
    SetTokenNull(token);
    return;
  }
  std::size_t size = result->size();
  const bool text = token.DataType == dt::String || token.DataType == dt::Blob;
  // A text result needs a terminating zero, so one is added when the last byte is not zero, and it
  // counts in the size checked next.
  if (text && result->back() != 0) result->push_back(0), ++size;
  if (static_cast<std::int64_t>(size) > MaxExprTextLength) {
    SetTokenNull(token);
    return;
  }
  // The size is set before Value() is asked for, so that the bytes go into a buffer prepared for
  // them.
  token.SetDataSize(static_cast<std::int32_t>(size));
  std::memcpy(token.Value(), result->data(), size);
}

void EvaluateFunction(TExpToken& token, const TEvaluationContext& context) {
  switch (token.Opcode) {
    case op::Sum:
    case op::RunSum:
    case op::Count:
    case op::Min:
    case op::Max:
    case op::Avg:
    case op::StdDev:
      // An aggregate just passes its argument's value through here; nothing is summed or counted
      // in this function.
      if (TExpToken* argument = Evaluated(token, 0, context)) CopyTokenValue(token, *argument);
      break;
    case op::Upper:
    case op::Lower: EvaluateCaseChange(token, context); break;
    case op::Substring: EvaluateSubstring(token, context); break;
    case op::Replace: EvaluateReplace(token, context); break;
    case op::Pos:
    case op::Occurs: EvaluatePosOrOccurs(token, context); break;
    case op::TrimLeading:
    case op::TrimTrailing:
    case op::TrimBoth: EvaluateTrim(token, context); break;
    case op::Length: {
      const TExpToken* argument = Evaluated(token, 0, context);
      // Counts the bytes of the text. NULL gives 0, not NULL.
      WriteTokenInt32(token, IsNullArgument(argument) ? 0 : static_cast<std::int64_t>(TokenText(*argument).size()));
      break;
    }
    case op::Left:
    case op::Right: EvaluateLeftRight(token, context); break;
    case op::Repeat: EvaluateRepeat(token, context); break;
    case op::Concat: EvaluateConcat(token, context); break;
    case op::Cast:
      if (TExpToken* argument = Evaluated(token, 0, context)) CastTokenValue(token, *argument);
      break;
    case op::ExtractYear:
    case op::ExtractMonth:
    case op::ExtractWeek:
    case op::ExtractDay:
    case op::ExtractDayOfWeek:
    case op::ExtractDayOfYear:
    case op::ExtractHour:
    case op::ExtractMinute:
    case op::ExtractSecond:
    case op::ExtractMSecond:
      if (TExpToken* argument = Evaluated(token, 0, context)) ExtractDatePart(*argument, token);
      break;
    case op::YearsFromMSecs:
    case op::DaysFromMSecs:
    case op::HoursFromMSecs:
    case op::MinsFromMSecs:
    case op::SecsFromMSecs:
    case op::MSecsFromMSecs: EvaluateFromMSecs(token, context); break;
    case op::If: EvaluateIf(token, context); break;
    case op::Coalesce: EvaluateCoalesce(token, context); break;
    case op::IfNull: EvaluateIfNull(token, context); break;
    case op::Abs: EvaluateAbs(token, context); break;
    case op::Round:
    case op::Truncate: EvaluateRoundOrTruncate(token, context); break;
    case op::Mod: {
      TExpToken* dividend = Evaluated(token, 0, context);
      TExpToken* divisor = Evaluated(token, 1, context);
      if (dividend != nullptr && divisor != nullptr) {
        // The result goes straight into the call's token. When an operand is missing, the token is
        // left unchanged.
        ApplyBinaryOperator(op::Mod, *dividend, *divisor, token, context.Locale);
      }
      break;
    }
    case op::ACos:
    case op::ASin:
    case op::ATan:
    case op::ATan2:
    case op::Cos:
    case op::Cot:
    case op::Degrees:
    case op::Exp:
    case op::Log:
    case op::Log10:
    case op::Power:
    case op::Radians:
    case op::Sin:
    case op::Sqrt:
    case op::Tan: EvaluateMath(token, context); break;
    case op::Ceiling:
    case op::Floor: EvaluateCeilingOrFloor(token, context); break;
    case op::Pi: WriteTokenDouble(token, std::numbers::pi); break;
    case op::Rand: EvaluateRand(token, context); break;
    case op::Sign: EvaluateSign(token, context); break;
    case op::TextSearch:
    case op::TextOccurs: EvaluateTextSearch(token, context); break;
    case op::LastAutoInc:
    case op::IdentCurrent: EvaluateLastAutoInc(token, context); break;
    case op::CustomFunction: CallCustomFunction(token, context); break;
    case op::CurrentDate:
    case op::CurrentTime:
    case op::CurrentTimestamp: EvaluateCurrent(token); break;
    case op::CurrentGuid: SetTokenText(token, NextGuidText()); break;
    case op::NullIf: EvaluateNullIf(token, context); break;
    case op::Case: EvaluateCase(token, context); break;
    case op::CaseWhenList:
    case op::CaseThenList:
      // Evaluating a list token runs its whole list. EvaluateCase takes single entries from the
      // lists instead, so that unchosen branches do not run.
      for (std::size_t i = 0; i < token.ArgumentCount(); ++i) Evaluated(token, i, context);
      break;
    // An opcode not listed above leaves the token's value as it was.
    default: break;
  }
}

}  // namespace tarn

/*
 * Turns an error code and the names of what failed into a message and throws it as an exception. A
 * raise stores the names and the thread's pending OS error in one process-wide context, then
 * copies that context, formats the text from the copy and throws. The error lock is held from the
 * first store until the exception leaves, so two threads raising at once cannot mix their names.
 * Formatting itself works on whatever context it is given, and the last functions go the other
 * way, from a caught exception back to a code.
 */
#include "engine/base/EngineError.h"

#include <algorithm>
#include <cstddef>

#include "engine/base/OSErrorMap.h"

namespace tarn {

namespace {

// Limit for each stored context text and for the filled message before its final cut.
constexpr std::size_t kShortStringLength = 255;
constexpr std::size_t kMessageLength = 254;

// Each entry: the code, its format and the context values that fill the
// placeholders in order (d database, t table, f field, i index, m message,
// l line, c column, o OS error code).
struct MessageEntry {
  // Key of the lookup in FormatErrorMessage, which takes the first entry that matches.
  TEngineErrorCode Code;
  const char* Format;
  // One letter for each placeholder, in the order the placeholders stand in Format. Nothing checks
  // the two against each other, so change them together.
  const char* Args;
};

// The search is linear, so the order of entries is free and ascending codes only help the reader.
// In 9729 the letters "it" put the index name in the first placeholder and the table name in the
// second; swapping them would still compile but name the wrong things.
constexpr MessageEntry kMessages[] = {
    {8705, "Beginning of table '%s' unexpectedly encountered", "t"},
    {8706, "End of table '%s' unexpectedly encountered", "t"},
    {8708, "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", "t"},
    {8709, "No current record in the table '%s'", "t"},
    {8710, "Record not found in the table '%s'", "t"},
    {8711, "End of BLOB field in the table '%s' reached prematurely", "t"},
    {8961, "Header information corrupt in the table '%s'", "t"},
    {8962, "Data record buffers corrupt in the table '%s'", "t"},
    {8963, "BLOB block buffers corrupt in the table '%s'", "t"},
    {8965, "Index page buffers corrupt in the table '%s'", "t"},
    {9217, "Error reading from the table or backup file '%s'", "t"},
    {9218, "Error writing to the table or backup file '%s'", "t"},
    {9477, "Maximum record size exceeded in the table '%s'", "t"},
    {9479, "The table '%s' is full and cannot contain any more data", "t"},
    {9480, "The database '%s' is full and cannot contain any more tables", "d"},
    {9482, "Too many filters defined for the table '%s'", "t"},
    {9487, "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", "t"},
    {9492, "Maximum or minimum limits on number of fields exceeded in the table '%s'", "t"},
    {9494, "Too many BLOBs opened in the table '%s'", "t"},
    {9498, "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", "t"},
    {9729, "Duplicate key found in the index '%s' of the table '%s'", "it"},
    {9730, "The value for the field '%s' in the table '%s' is below the minimum allowable value", "ft"},
    {9731, "The value for the field '%s' in the table '%s' is above the maximum allowable value", "ft"},
    {9732, "A value must be provided for the field '%s' in the table '%s'", "ft"},
    {9985, "Invalid field number or name '%s' specified for the table '%s'", "ft"},
    {9993, "A primary index is already defined for the table '%s' and cannot be added again", "t"},
    {9998, "Invalid BLOB offset into the table '%s' specified", "t"},
    {10000, "Invalid field definition specified for the field '%s' in the table '%s'", "ft"},
    {10006, "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", "ft"},
    {10010, "The secondary index name is missing or not specified for the table '%s'", "t"},
    {10015, "Password provided for the table '%s' is invalid", "t"},
    {10022, "Invalid secondary index name '%s' specified for the table '%s'", "it"},
    {10023, "Invalid field number '%s' specified in the index '%s' for the table '%s'", "fit"},
    {10026, "Invalid key size specified in the index '%s' for the table '%s'", "it"},
    {10027, "The secondary index '%s' already exists for the table '%s'", "it"},
    {10029, "Invalid BLOB length in the table '%s'", "t"},
    {10030, "Invalid BLOB handle for the table '%s' specified", "t"},
    {10031, "The table '%s' is already in use", "t"},
    {10038, "Invalid or duplicate field name '%s' specified for the table '%s'", "ft"},
    {10050, "Invalid filter handle specified for the table '%s'", "t"},
    {10051, "Filter error for the table '%s' - %s at line %u, column %u", "tmlc"},
    {10221, "Cannot read lock the lock file for the database '%s'", "d"},
    {10222, "Cannot read unlock the lock file for the database '%s'", "d"},
    {10223, "Cannot write lock the lock file for the database '%s'", "d"},
    {10224, "Cannot write unlock the lock file for the database '%s'", "d"},
    {10225, "Cannot read lock the table '%s'", "t"},
    {10226, "Cannot read unlock the table '%s'", "t"},
    {10227, "Cannot write lock the table '%s'", "t"},
    {10228, "Cannot write unlock the table '%s'", "t"},
    {10229, "Transaction cannot lock the database '%s'", "d"},
    {10230, "Transaction cannot unlock the database '%s'", "d"},
    {10241, "Cannot lock the table '%s'", "t"},
    {10242, "Cannot unlock the table or record in the table '%s'", "t"},
    {10253, "The table '%s' must be opened exclusively", "t"},
    {10258, "Cannot lock record in the table '%s'", "t"},
    {10498, "Insufficient rights to the table '%s', a password is required", "t"},
    {10753, "Invalid BLOB field '%s' specified for the table '%s'", "ft"},
    {11010, "Table or backup file '%s' does not exist", "t"},
    {11012, "Too many operating system files open while attempting to open the table '%s'", "t"},
    {11013, "Access denied to table or backup file '%s'", "t"},
    {11014, "Invalid operating system file handle for the table '%s'", "t"},
    {11016, "There is insufficient operating system memory available for the current operation", ""},
    {11023, "Access denied to logical operating system device for the table '%s'", "t"},
    {11025, "The table or backup file '%s' has been moved", "t"},
    {11047, "An unknown operating system error %u occurred with the table or backup file '%s'", "ot"},
    {11309, "An error occurred during the import into the table '%s' - %s", "tm"},
    {11310, "An error occurred during the export from the table '%s' - %s", "tm"},
    {11312, "An error occurred during the loading of a stream into the table '%s' - %s", "tm"},
    {11313, "An error occurred during the saving of the table '%s' to a stream - %s", "tm"},
    {11314, "An error occurred during a trigger on the table '%s' - %s", "tm"},
    {11949, "SQL parsing error - %s at line %u, column %u", "mlc"},
    {11950, "SQL execution error - %s", "m"},
    {12035, "The table '%s' is not the correct version", "t"},
    {12036, "The table or backup file '%s' is not valid", "t"},
    {12292, "Invalid field '%s' specified for the index '%s' in the table '%s'", "fit"},
    {13060, "The table '%s' already exists", "t"},
    {15001, "Error compressing data", ""},
    {15002, "Error uncompressing data", ""},
    {15878, "The locale support for the table '%s' is not available or installed", "t"},
};

// Shorter text passes unchanged; longer text keeps its first length bytes.
std::string Cut(const std::string& text, std::size_t length) {
  return text.size() <= length ? text : text.substr(0, length);
}

// Maps one letter of MessageEntry::Args to its text. A letter without a case gives an empty
// string, so a new letter needs a case here.
std::string ContextValue(char kind, const TErrorContext& context) {
  switch (kind) {
    case 'd': return context.DatabaseName;
    case 't': return context.TableName;
    case 'f': return context.FieldName;
    case 'i': return context.IndexName;
    case 'm': return context.Message;
    // The numbers print as unsigned to match "%u": a line of -1 would read 4294967295.
    case 'l': return std::to_string(static_cast<std::uint32_t>(context.Line));
    case 'c': return std::to_string(static_cast<std::uint32_t>(context.Column));
    case 'o': return std::to_string(static_cast<std::uint32_t>(context.OSErrorCode));
    default: return {};
  }
}

// Replaces each "%s" or "%u" of the format with the next context value.
std::string FillFormat(const char* format, const char* args, const TErrorContext& context) {
  // For "Filter error for the table '%s' - %s at line %u, column %u" with "tmlc", the four
  // placeholders take table, message, line and column in turn. Values are appended to the result
  // and not scanned again, so a "%s" inside a table name stays as it is.
  std::string result;
  for (const char* p = format; *p != '\0'; ++p) {
    // Looking at p[1] stays inside the string, since at worst it is the terminator. A percent sign
    // followed by anything else is copied like other text.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
      // Once the letters run out, a remaining placeholder simply disappears from the text.
      if (*args != '\0') result += ContextValue(*args++, context);
      // Steps onto the placeholder's letter; the loop's own increment then moves past it.
      ++p;
    } else {
      result += *p;
    }
  }
  return result;
}

}  // namespace

// Each thread starts with 0, meaning no OS error is waiting.
thread_local std::int32_t TEngineErrors::PendingOSError = 0;

// Reads only its arguments and the constant table. The code argument selects the format;
// context.ErrorCode is not looked at, so callers may pass a context stored for another code.
std::string FormatErrorMessage(TEngineErrorCode code, const TErrorContext& context) {
  const auto* end = std::end(kMessages);
  const auto* entry = std::find_if(std::begin(kMessages), end,
                                   [code](const MessageEntry& e) { return e.Code == code; });
  // A code missing from the table gets this fixed text, without any context values.
  std::string text = entry == end ? std::string("An unknown error occurred")
                                  : FillFormat(entry->Format, entry->Args, context);
  // The message is built as a short string and handed out one shorter.
  return Cut(Cut(text, kShortStringLength), kMessageLength);
}

// Copies every context value, so the exception keeps its details when a later error overwrites the
// shared context. The prefix is added after the text was cut, so what() can be longer than 254
// characters.
ETarnEngineError::ETarnEngineError(const TErrorContext& context, const std::string& text)
    : std::runtime_error("Tarn Engine Error # " + std::to_string(context.ErrorCode) + " " + text),
      ErrorCode(context.ErrorCode),
      OSErrorCode(context.OSErrorCode),
      ErrorDatabaseName(context.DatabaseName),
      ErrorTableName(context.TableName),
      ErrorFieldName(context.FieldName),
      ErrorIndexName(context.IndexName),
      ErrorDetail(context.Message),
      ErrorLine(context.Line),
      ErrorColumn(context.Column) {}

void TEngineErrors::ClearErrorContext() { Context = TErrorContext{}; }

// Takes no lock itself; RaiseError calls it with ErrorLock held. It overwrites every field of the
// context, so arguments the caller left out become empty or 0.
void TEngineErrors::SetErrorContext(TEngineErrorCode code, const TErrorArgs& args) {
  Context.ErrorCode = code;
  // Reads the pending OS error without resetting it; RaiseError does that afterwards.
  Context.OSErrorCode = PendingOSError;
  Context.DatabaseName = Cut(args.Database, kShortStringLength);
  Context.TableName = Cut(args.Table, kShortStringLength);
  Context.FieldName = Cut(args.Field, kShortStringLength);
  Context.IndexName = Cut(args.Index, kShortStringLength);
  Context.Message = Cut(args.Message, kShortStringLength);
  Context.Line = args.Line;
  Context.Column = args.Column;
}

// Returns a copy, so the caller can go on reading it after the lock is released. RaiseEngineError
// calls this while RaiseError already holds the lock in the same thread, which is why the mutex
// must be recursive.
TErrorContext TEngineErrors::GetErrorContext() const {
  std::lock_guard<std::recursive_mutex> guard(ErrorLock);
  return Context;
}

// The code picks only the format; the names come from the context stored last, whichever error
// that was.
std::string TEngineErrors::GetErrorMessage(TEngineErrorCode code) const {
  return FormatErrorMessage(code, Context);
}

// Call it straight after the failing operation, because another system call may replace the
// thread's last OS error.
std::int32_t TEngineErrors::SetPendingOSError() {
  PendingOSError = LastOSErrorToEngineCode();
  return PendingOSError;
}

void TEngineErrors::RaiseError(TEngineErrorCode code, const TErrorArgs& args) {
  // Held until the throw below unwinds this frame, so the context cannot change between being
  // stored and being copied into the exception.
  std::lock_guard<std::recursive_mutex> guard(ErrorLock);
  ClearErrorContext();
  SetErrorContext(code, args);
  // Must come after SetErrorContext, which reads the value, and before the raise, which does not
  // return. Left set, it would show up in the thread's next error even if that had nothing to do
  // with the OS.
  PendingOSError = 0;
  RaiseEngineError(code);
}

// The object is built on the first call, and C++ guarantees that concurrent first calls build it
// once.
TEngineErrors& GetEngineErrors() {
  static TEngineErrors errors;
  return errors;
}

// Called directly, without RaiseError before it, it reports the names left by the last stored
// error under the new code.
void RaiseEngineError(TEngineErrorCode code) {
  TErrorContext context = GetEngineErrors().GetErrorContext();
  // Changes only the local copy; the shared context keeps the code it was stored with.
  context.ErrorCode = code;
  throw ETarnEngineError(context, FormatErrorMessage(code, context));
}

void RaiseError(TEngineErrorCode code, const TErrorArgs& args) {
  GetEngineErrors().RaiseError(code, args);
}

// The cast finds engine errors even when they arrive as a plain std::exception reference. The
// exception keeps its code as an int set from a 16-bit value, so narrowing it back loses nothing.
TEngineErrorCode GetExceptionErrorCode(const std::exception& e) {
  if (const auto* engineError = dynamic_cast<const ETarnEngineError*>(&e))
    return static_cast<TEngineErrorCode>(engineError->ErrorCode);
  return err::UnknownOSError;
}

// An exception_ptr cannot be inspected directly, so it is rethrown and caught here. A null pointer
// skips the rethrow, and a thrown object not derived from std::exception ends in the empty
// handler; both give 11047.
TEngineErrorCode GetExceptionErrorCode(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& caught) {
    // The argument's type selects the overload above, so this does not recurse.
    return GetExceptionErrorCode(caught);
  } catch (...) {
  }
  return err::UnknownOSError;
}

}  // namespace tarn

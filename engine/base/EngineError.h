// Engine errors: the 16-bit error codes, the context that names what failed,
// the message table that turns both into text, and the exception through
// which every engine failure reaches its caller.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tarn {

using TEngineErrorCode = std::uint16_t;

// Codes used throughout the engine. The full table lives in EngineError.cpp.
namespace err {
constexpr TEngineErrorCode BeginningOfTable = 8705;
constexpr TEngineErrorCode EndOfTable = 8706;
constexpr TEngineErrorCode RecordChanged = 8708;
constexpr TEngineErrorCode NoCurrentRecord = 8709;
constexpr TEngineErrorCode RecordNotFound = 8710;
constexpr TEngineErrorCode EndOfBlob = 8711;
constexpr TEngineErrorCode HeaderCorrupt = 8961;
constexpr TEngineErrorCode DataBuffersCorrupt = 8962;
constexpr TEngineErrorCode BlobBuffersCorrupt = 8963;
constexpr TEngineErrorCode IndexBuffersCorrupt = 8965;
constexpr TEngineErrorCode ReadError = 9217;
constexpr TEngineErrorCode WriteError = 9218;
constexpr TEngineErrorCode MaxRecordSize = 9477;
constexpr TEngineErrorCode TableFull = 9479;
constexpr TEngineErrorCode DatabaseFull = 9480;
constexpr TEngineErrorCode TooManyFilters = 9482;
constexpr TEngineErrorCode IndexLimits = 9487;
constexpr TEngineErrorCode FieldLimits = 9492;
constexpr TEngineErrorCode TooManyBlobs = 9494;
constexpr TEngineErrorCode BlobFieldLimits = 9498;
constexpr TEngineErrorCode DuplicateKey = 9729;
constexpr TEngineErrorCode BelowMinimum = 9730;
constexpr TEngineErrorCode AboveMaximum = 9731;
constexpr TEngineErrorCode ValueRequired = 9732;
constexpr TEngineErrorCode InvalidFieldName = 9985;
constexpr TEngineErrorCode PrimaryIndexExists = 9993;
constexpr TEngineErrorCode InvalidBlobOffset = 9998;
constexpr TEngineErrorCode InvalidFieldDefinition = 10000;
constexpr TEngineErrorCode InvalidDefaultOrConstraint = 10006;
constexpr TEngineErrorCode IndexNameMissing = 10010;
constexpr TEngineErrorCode InvalidPassword = 10015;
constexpr TEngineErrorCode InvalidIndexName = 10022;
constexpr TEngineErrorCode InvalidIndexFieldNumber = 10023;
constexpr TEngineErrorCode InvalidKeySize = 10026;
constexpr TEngineErrorCode IndexExists = 10027;
constexpr TEngineErrorCode InvalidBlobLength = 10029;
constexpr TEngineErrorCode InvalidBlobHandle = 10030;
constexpr TEngineErrorCode TableInUse = 10031;
constexpr TEngineErrorCode DuplicateFieldName = 10038;
constexpr TEngineErrorCode InvalidFilterHandle = 10050;
constexpr TEngineErrorCode FilterError = 10051;
constexpr TEngineErrorCode LockFileReadLock = 10221;
constexpr TEngineErrorCode LockFileReadUnlock = 10222;
constexpr TEngineErrorCode LockFileWriteLock = 10223;
constexpr TEngineErrorCode LockFileWriteUnlock = 10224;
constexpr TEngineErrorCode TableReadLock = 10225;
constexpr TEngineErrorCode TableReadUnlock = 10226;
constexpr TEngineErrorCode TableWriteLock = 10227;
constexpr TEngineErrorCode TableWriteUnlock = 10228;
constexpr TEngineErrorCode TransLock = 10229;
constexpr TEngineErrorCode TransUnlock = 10230;
constexpr TEngineErrorCode TableLock = 10241;
constexpr TEngineErrorCode TableUnlock = 10242;
constexpr TEngineErrorCode MustBeExclusive = 10253;
constexpr TEngineErrorCode RecordLock = 10258;
constexpr TEngineErrorCode PasswordRequired = 10498;
constexpr TEngineErrorCode InvalidBlobField = 10753;
constexpr TEngineErrorCode FileNotFound = 11010;
constexpr TEngineErrorCode TooManyOpenFiles = 11012;
constexpr TEngineErrorCode AccessDenied = 11013;
constexpr TEngineErrorCode InvalidHandle = 11014;
constexpr TEngineErrorCode OutOfMemory = 11016;
constexpr TEngineErrorCode InvalidDevice = 11023;
constexpr TEngineErrorCode FileMoved = 11025;
constexpr TEngineErrorCode UnknownOSError = 11047;
constexpr TEngineErrorCode ImportError = 11309;
constexpr TEngineErrorCode ExportError = 11310;
constexpr TEngineErrorCode LoadStreamError = 11312;
constexpr TEngineErrorCode SaveStreamError = 11313;
constexpr TEngineErrorCode TriggerError = 11314;
constexpr TEngineErrorCode SqlParseError = 11949;
constexpr TEngineErrorCode SqlExecutionError = 11950;
constexpr TEngineErrorCode WrongVersion = 12035;
constexpr TEngineErrorCode InvalidFile = 12036;
constexpr TEngineErrorCode InvalidIndexField = 12292;
constexpr TEngineErrorCode TableExists = 13060;
constexpr TEngineErrorCode CompressError = 15001;
constexpr TEngineErrorCode DecompressError = 15002;
constexpr TEngineErrorCode LocaleNotAvailable = 15878;
}  // namespace err

// What an error names. Callers fill only what applies; texts are short strings
// and are cut to 255 characters when stored.
struct TErrorArgs {
  std::string Database;
  std::string Table;
  std::string Field;
  std::string Index;
  std::string Message;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

// The context of the last raised error.
struct TErrorContext {
  TEngineErrorCode ErrorCode = 0;
  std::int32_t OSErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Message;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

class ETarnEngineError : public std::runtime_error {
 public:
  ETarnEngineError(const TErrorContext& context, const std::string& text);

  int ErrorCode;
  int OSErrorCode;
  std::string ErrorDatabaseName;
  std::string ErrorTableName;
  std::string ErrorFieldName;
  std::string ErrorIndexName;
  std::string ErrorDetail;
  int ErrorLine;
  int ErrorColumn;
};

// The engine's error machinery: the error lock, the context of the last error
// and the pending operating-system error. One per process; the engine object
// reaches it through GetEngineErrors().
class TEngineErrors {
 public:
  // Stores the code and context under the error lock and raises the error.
  [[noreturn]] void RaiseError(TEngineErrorCode code, const TErrorArgs& args = {});

  // Maps the last operating-system error of this thread to an engine code,
  // parks it as the pending OS error and returns it.
  std::int32_t SetPendingOSError();
  void SetPendingOSError(std::int32_t engineCode) { PendingOSError = engineCode; }
  std::int32_t GetPendingOSError() const { return PendingOSError; }

  // The message of a code built from the current context, cut to 254 characters.
  std::string GetErrorMessage(TEngineErrorCode code) const;

  void ClearErrorContext();
  void SetErrorContext(TEngineErrorCode code, const TErrorArgs& args);
  TErrorContext GetErrorContext() const;

  void LockError() { ErrorLock.lock(); }
  void UnlockError() { ErrorLock.unlock(); }

 private:
  mutable std::recursive_mutex ErrorLock;
  TErrorContext Context;
  // Set by a failing file operation and consumed by the raise that follows in
  // the same thread, so it is kept per thread.
  static thread_local std::int32_t PendingOSError;
};

TEngineErrors& GetEngineErrors();

// Raises the engine error of a code with the context stored by RaiseError.
[[noreturn]] void RaiseEngineError(TEngineErrorCode code);

// Shorthand for GetEngineErrors().RaiseError.
[[noreturn]] void RaiseError(TEngineErrorCode code, const TErrorArgs& args = {});

// The message text of a code for an explicit context (no lock taken).
std::string FormatErrorMessage(TEngineErrorCode code, const TErrorContext& context);

// The error code of an engine error; 11047 for any other exception.
TEngineErrorCode GetExceptionErrorCode(const std::exception& e);
TEngineErrorCode GetExceptionErrorCode(std::exception_ptr e);

}  // namespace tarn

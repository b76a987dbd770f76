// The engine's replaceable behaviour: table cipher, compression, text-index
// text and word filters, custom functions, triggers and record errors. Each
// hook is a handler (a std::function carrying its handler object); an empty
// handler means the engine's built-in behaviour. TDataEngine derives from
// TEngineHooks, so callers reach these through the engine object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Abort.h"
#include "engine/base/CharSet.h"
#include "engine/base/Compression.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

class TDataCursor;
class TDataDirectory;
struct TFieldDescriptor;

// What the trigger and record-error hooks need of a session: its local mode,
// switched on around the handler. TDataSession derives from it; a handler
// that needs the whole session casts back to TDataSession.
class THookSession {
 public:
  virtual bool GetLocalMode() const = 0;
  virtual void SetLocalMode(bool on) = 0;

 protected:
  ~THookSession() = default;
};

// What an upper layer hangs on an engine object it wraps (a session, a
// database folder, a cursor): owned by that object and freed with it, so a
// wrapper never outlives what it faces.
class THookWrapper {
 public:
  virtual ~THookWrapper() = default;
};

// An opaque cipher state, made by the key set-up and owned by its user (a
// table password). The built-in state holds a Blowfish context.
using TCipherState = std::vector<std::uint8_t>;
constexpr std::size_t BuiltInCipherStateSize = 4184;

enum class TTriggerKind : std::uint8_t {
  BeforeInsert = 0,
  AfterInsert = 1,
  BeforeUpdate = 2,
  AfterUpdate = 3,
  BeforeDelete = 4,
  AfterDelete = 5,
};

enum class TRecordErrorOperation : std::uint8_t {
  Insert = 0,
  Update = 1,
  Delete = 3,
};

enum class TRecordErrorAnswer : std::uint8_t {
  Raise = 0,
  Abort = 1,
  Retry = 2,
};

// One custom function's declaration, byte for byte the 260-byte record the
// load-functions hook fills in: name as a short string (length byte and at
// most 128 characters), result type and subtype, parameter count (0-64) and a
// type and subtype per parameter (pairs beyond the count zero).
struct TCustomFunctionDecl {
  static constexpr std::size_t MaxNameLength = 128;
  static constexpr std::size_t MaxParams = 64;

  std::uint8_t NameLength = 0;
  char Name[MaxNameLength] = {};
  TEngineDataType ResultType = dt::Unknown;
  TEngineSubType ResultSubType = st::None;
  std::uint8_t ParamCount = 0;
  std::uint8_t Params[MaxParams][2] = {};  // data type, subtype

  std::string GetName() const;
  // Stores the name cut to 128 characters.
  void SetName(std::string_view name);
  // Appends a parameter; false when 64 are declared already.
  bool AddParam(TEngineDataType type, TEngineSubType subType);
};
static_assert(sizeof(TCustomFunctionDecl) == 260);

constexpr std::uint16_t MaxCustomFunctions = 1023;

// Full-text index defaults.
constexpr std::size_t DefaultStopWordCount = 22;
// Characters of a text-index word: a key's 61-byte word slot (bytes 3-63
// of its 68) holds them and their terminating zero, as every string key
// does. A longer word is indexed and searched by its first 60.
constexpr std::size_t MaxIndexWordLength = 60;
constexpr std::uint32_t MaxIndexWordCount = 65535;

// The list the word splitter fills: the caller's sorted list, searched by its
// own order, with a number attached to each word (a count or a position).
class TIndexWordList {
 public:
  virtual void Clear() = 0;
  // True and the word's index when the list holds the word.
  virtual bool Find(const std::string& word, std::size_t& index) const = 0;
  virtual std::uint32_t GetValue(std::size_t index) const = 0;
  virtual void SetValue(std::size_t index, std::uint32_t value) = 0;
  // Adds the word in its place; a word the list already holds is ignored.
  virtual void Add(const std::string& word, std::uint32_t value) = 0;

 protected:
  ~TIndexWordList() = default;
};

// Handler types, one per hook.
using TCryptoInitHandler = std::function<void(const void* key, std::uint32_t keyLength, TCipherState& state)>;
using TCipherBlockHandler = std::function<void(TCipherState& state, std::uint8_t* block)>;
using TCryptoResetHandler = std::function<void(TCipherState& state)>;
using TCompressHandler =
    std::function<void(const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level)>;
using TDecompressHandler = std::function<void(const void* source, std::size_t length, TByteBuffer& result)>;
using TTextIndexFilterHandler =
    std::function<void(const std::string& tableName, const std::string& fieldName, std::string& text)>;
using TTextIndexTokenFilterHandler = std::function<void(const std::string& tableName, const std::string& fieldName,
                                                        const std::string& word, bool& include)>;
// Computes a function's result from the argument record (laid out like a
// record image of the parameter descriptions); leaving the result empty
// means NULL.
using TCustomFunctionHandler =
    std::function<void(const std::string& name, std::uint16_t paramCount, const TFieldDescriptor* const* paramDescs,
                       const std::uint8_t* argRecord, TEngineDataType resultType, std::optional<TByteBuffer>& result)>;
// Appends the declarations; it is told how many fit.
using TLoadFunctionsHandler = std::function<void(std::uint16_t maxCount, std::vector<TCustomFunctionDecl>& functions)>;
using TTriggerHandler = std::function<void(TTriggerKind kind, THookSession* session, std::uint8_t* recordBuffer,
                                           std::uint8_t* secondRecordBuffer, std::int32_t recordNumber,
                                           TDataCursor* cursor, TDataDirectory* directory)>;
using TRecordErrorHandler = std::function<void(
    TRecordErrorOperation operation, THookSession* session, TRecordErrorAnswer& answer, const std::exception& error,
    std::uint8_t* recordBuffer, std::int32_t recordNumber, TDataCursor* cursor, TDataDirectory* directory)>;

class TEngineHooks {
 public:
  // Decompression output is refused beyond this unless the caller expects
  // less: a stored value's size is a 32-bit count.
  static constexpr std::size_t MaxDecompressedBytes = 0x7FFFFFFF;

  TEngineHooks() = default;
  TEngineHooks(const TEngineHooks&) = delete;
  TEngineHooks& operator=(const TEngineHooks&) = delete;

  // Setters: an empty handler removes the hook.
  void SetOnCryptoInit(TCryptoInitHandler handler) { OnCryptoInit = std::move(handler); }
  void SetOnEncryptBlock(TCipherBlockHandler handler) { OnEncryptBlock = std::move(handler); }
  void SetOnDecryptBlock(TCipherBlockHandler handler) { OnDecryptBlock = std::move(handler); }
  void SetOnCryptoReset(TCryptoResetHandler handler) { OnCryptoReset = std::move(handler); }
  void SetOnCompress(TCompressHandler handler) { OnCompress = std::move(handler); }
  void SetOnDecompress(TDecompressHandler handler) { OnDecompress = std::move(handler); }
  void SetOnTextIndexFilter(TTextIndexFilterHandler handler) { OnTextIndexFilter = std::move(handler); }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterHandler handler) { OnTextIndexTokenFilter = std::move(handler); }
  void SetOnCustomFunction(TCustomFunctionHandler handler) { OnCustomFunction = std::move(handler); }
  void SetOnLoadFunctions(TLoadFunctionsHandler handler) { OnLoadFunctions = std::move(handler); }
  void SetOnTrigger(TTriggerHandler handler) { OnTrigger = std::move(handler); }
  void SetOnRecordError(TRecordErrorHandler handler) { OnRecordError = std::move(handler); }

  // Table format versions: 0-6 are known, 6 is the one written.
  static bool IsKnownTableVersion(std::uint8_t version);
  static std::string GetTableVersionText(std::uint8_t version);

  // Cipher. The built-in key set-up makes a 4,184-byte state holding a
  // Blowfish context keyed without an initialisation vector.
  void CryptoInit(const void* key, std::uint32_t keyLength, TCipherState& state) const;
  void EncryptBlock(TCipherState& state, std::uint8_t* block) const;
  void DecryptBlock(TCipherState& state, std::uint8_t* block) const;
  void CryptoReset(TCipherState& state) const;
  // Whole 8-byte blocks in place; a shorter tail stays plain. The state is
  // reset afterwards whatever happens, so every buffer starts afresh.
  void EncryptBuffer(TCipherState& state, void* buffer, std::size_t length) const;
  void DecryptBuffer(TCipherState& state, void* buffer, std::size_t length) const;

  // Compression; any failure becomes engine error 15001 or 15002.
  void Compress(const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level) const;
  // MaxResultBytes is the most the caller expects back; more is error 15002.
  void Decompress(const void* source, std::size_t length, TByteBuffer& result,
                  std::size_t maxResultBytes = MaxDecompressedBytes) const;
  // As Decompress, but output beyond MaxResultBytes gives false and an empty
  // result instead of 15002: the caller knows what the bytes were meant to
  // be and names the damage itself. Other failures still raise 15002.
  bool DecompressWithin(const void* source, std::size_t length, std::size_t maxResultBytes,
                        TByteBuffer& result) const;

  // Full-text indexing.
  static void GetDefaultTextIndexParams(std::vector<std::string>& stopWords, TCharSet& spaceChars,
                                        TCharSet& includeChars);
  // The text as the text filter left it; none when there is no filter or it
  // raised, and the caller keeps using its own text.
  std::optional<std::string> DoTextIndexFilter(const std::string& tableName, const std::string& fieldName,
                                               const char* text, std::size_t length) const;
  bool DoTextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                              const std::string& word) const;
  // Splits Length characters of Text into words. Count mode attaches to each
  // word its number of occurrences (at most 65,535); otherwise the 0-based
  // offset of its first character.
  void SplitTextIndexWords(const std::string& tableName, const std::string& fieldName, bool allowWildcards,
                           bool countWords, const TCharSet& includeChars, const TCharSet& spaceChars,
                           TIndexWordList& result, std::size_t length, const char* text) const;

  // Custom functions.
  void LoadCustomFunctions();
  void FreeCustomFunctions();
  std::uint16_t GetCustomFunctionCount() const { return CustomFunctionCount; }
  const TCustomFunctionDecl& GetCustomFunction(std::uint16_t index) const { return CustomFunctions.at(index); }
  const TCustomFunctionDecl* FindCustomFunction(const std::string& name) const;
  // Empty result means NULL.
  std::optional<TByteBuffer> DoCustomFunction(const std::string& name, std::uint16_t paramCount,
                                              const TFieldDescriptor* const* paramDescs, const std::uint8_t* argRecord,
                                              TEngineDataType resultType) const;

  // Triggers and record errors: the handler runs with the session in local
  // mode; its exceptions pass on after local mode is restored.
  void DoTrigger(TTriggerKind kind, THookSession* session, std::uint8_t* recordBuffer, std::uint8_t* secondRecordBuffer,
                 std::int32_t recordNumber, TDataCursor* cursor, TDataDirectory* directory) const;
  void DoRecordError(TRecordErrorOperation operation, THookSession* session, TRecordErrorAnswer& answer,
                     const std::exception& error, std::uint8_t* recordBuffer, std::int32_t recordNumber,
                     TDataCursor* cursor, TDataDirectory* directory) const;
  // Runs one record operation under the record-error protocol: each attempt
  // starts with the answer Raise; after a failure the record-error hook
  // answers, and the failure is raised again (Raise), ends in a silent abort
  // (Abort) or the whole attempt is repeated (Retry).
  void RunRecordOperation(TRecordErrorOperation operation, THookSession* session, std::uint8_t* recordBuffer,
                          std::int32_t recordNumber, TDataCursor* cursor, TDataDirectory* directory,
                          const std::function<void()>& attempt) const;

 private:
  void CipherBuffer(TCipherState& state, void* buffer, std::size_t length,
                    void (TEngineHooks::*step)(TCipherState&, std::uint8_t*) const) const;

  TCryptoInitHandler OnCryptoInit;
  TCipherBlockHandler OnEncryptBlock;
  TCipherBlockHandler OnDecryptBlock;
  TCryptoResetHandler OnCryptoReset;
  TCompressHandler OnCompress;
  TDecompressHandler OnDecompress;
  TTextIndexFilterHandler OnTextIndexFilter;
  TTextIndexTokenFilterHandler OnTextIndexTokenFilter;
  TCustomFunctionHandler OnCustomFunction;
  TLoadFunctionsHandler OnLoadFunctions;
  TTriggerHandler OnTrigger;
  TRecordErrorHandler OnRecordError;

  std::uint16_t CustomFunctionCount = 0;
  std::vector<TCustomFunctionDecl> CustomFunctions;
};

}  // namespace tarn

/*
 * Runs the engine's replaceable steps: each method calls the installed hook, or falls back to a
 * built-in action or a neutral answer. Cipher calls share a state that CryptoInit fills, the block
 * steps advance and CryptoReset rewinds. Failures are treated by kind: compression errors become
 * engine errors, text filter errors are swallowed, and trigger errors reach the caller. Custom
 * functions are loaded into a table once and looked up there by name. Triggers and record error
 * hooks run with their session in local mode.
 */
#include "engine/storage/EngineHooks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/base/Cipher.h"
#include "engine/base/EngineError.h"
#include "engine/base/LocaleText.h"

namespace tarn {

namespace {

// Switches a session into local mode for the life of the scope when it was
// not in it already, and back out however the scope is left.
class TLocalModeScope {
 public:
  // Session is set only when this scope made the switch. A nested scope, such as a trigger fired
  // from within a trigger, finds local mode on and leaves it on for the outer one.
  explicit TLocalModeScope(THookSession* session) {
    if (session != nullptr && !session->GetLocalMode()) {
      session->SetLocalMode(true);
      Session = session;
    }
  }
  ~TLocalModeScope() {
    if (Session != nullptr) Session->SetLocalMode(false);
  }
  TLocalModeScope(const TLocalModeScope&) = delete;
  TLocalModeScope& operator=(const TLocalModeScope&) = delete;

 private:
  THookSession* Session = nullptr;
};

// Gives the message of a standard exception and an empty text for anything else thrown, so a hook
// may throw any type.
std::string ExceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

// A declaration as a hook filled it may claim more than the record holds;
// keep it within its fixed sizes so readers never index past them.
void Normalize(TCustomFunctionDecl& decl) {
  decl.NameLength =
      static_cast<std::uint8_t>(std::min<std::size_t>(decl.NameLength, TCustomFunctionDecl::MaxNameLength));
  decl.ParamCount = static_cast<std::uint8_t>(std::min<std::size_t>(decl.ParamCount, TCustomFunctionDecl::MaxParams));
  // Slots past the count are zeroed, which reads as dt::Unknown and st::None, so leftovers from
  // the hook are not taken for parameters.
  for (std::size_t i = decl.ParamCount; i < TCustomFunctionDecl::MaxParams; ++i) {
    decl.Params[i][0] = 0;
    decl.Params[i][1] = 0;
  }
}

// DefaultStopWordCount must equal the number of words. A larger count would leave null pointers at
// the end, from which GetDefaultTextIndexParams would build strings.
const char* const StopWords[DefaultStopWordCount] = {"A",   "AN",   "AND",  "BE",    "FOR",  "HOW", "IN",   "IS",
                                                     "IT",  "OF",   "ON",   "OR",    "THAT", "THE", "THIS", "TO",
                                                     "WAS", "WHAT", "WHEN", "WHICH", "WHY",  "WILL"};

// CryptoInit builds the context in a buffer of exactly this many bytes, so the constant has to
// follow the structure.
static_assert(sizeof(TBlowfishContext) == BuiltInCipherStateSize);

// The Blowfish context inside a built-in cipher state. A state too small to
// hold one (made by a key set-up hook) is refused rather than overrun.
TBlowfishContext& BuiltInContext(TCipherState& state) {
  if (state.size() < sizeof(TBlowfishContext)) throw std::invalid_argument("cipher state too small");
  // The buffer's own pointer refers to bytes; launder gives access to the context that CryptoInit
  // constructed in them.
  return *std::launder(reinterpret_cast<TBlowfishContext*>(state.data()));
}

}  // namespace

// --- Custom function declarations -------------------------------------------

std::string TCustomFunctionDecl::GetName() const {
  return std::string(Name, std::min<std::size_t>(NameLength, MaxNameLength));
}

void TCustomFunctionDecl::SetName(std::string_view name) {
  name = name.substr(0, MaxNameLength);
  // Clears the whole field first, so a short name does not keep the tail of a longer one set
  // before.
  std::memset(Name, 0, sizeof Name);
  std::memcpy(Name, name.data(), name.size());
  NameLength = static_cast<std::uint8_t>(name.size());
}

bool TCustomFunctionDecl::AddParam(TEngineDataType type, TEngineSubType subType) {
  // A full declaration is left unchanged and the caller is told.
  if (ParamCount >= MaxParams) return false;
  Params[ParamCount][0] = type;
  Params[ParamCount][1] = subType;
  ++ParamCount;
  return true;
}

// --- Table format versions ----------------------------------------------------

bool TEngineHooks::IsKnownTableVersion(std::uint8_t version) { return version <= 6; }

std::string TEngineHooks::GetTableVersionText(std::uint8_t version) {
  static const char* const Texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  // The version is checked before it is used as an index. Texts has one entry for each of versions
  // 0 to 6, so version 4 gives "2.00"; a new version needs both the limit and a text.
  return IsKnownTableVersion(version) ? Texts[version] : "";
}

// --- Cipher ---------------------------------------------------------------------

void TEngineHooks::CryptoInit(const void* key, std::uint32_t keyLength, TCipherState& state) const {
  // The hook receives an empty state and sizes it itself. When the block hooks are not installed
  // too, the built-in steps will treat that state as a Blowfish context.
  if (OnCryptoInit) {
    state.clear();
    OnCryptoInit(key, keyLength, state);
    return;
  }
  state.assign(BuiltInCipherStateSize, 0);
  auto* context = new (state.data()) TBlowfishContext();
  BlowfishInit(*context, key, keyLength, nullptr);
}

// Works in place on 8 bytes. Under CBC each block depends on the one before, so blocks must be
// passed in order and deciphered in the same order.
void TEngineHooks::EncryptBlock(TCipherState& state, std::uint8_t* block) const {
  if (OnEncryptBlock)
    OnEncryptBlock(state, block);
  else
    BlowfishEncryptCBC(BuiltInContext(state), block, block);
}

void TEngineHooks::DecryptBlock(TCipherState& state, std::uint8_t* block) const {
  if (OnDecryptBlock)
    OnDecryptBlock(state, block);
  else
    BlowfishDecryptCBC(BuiltInContext(state), block, block);
}

void TEngineHooks::CryptoReset(TCipherState& state) const {
  if (OnCryptoReset)
    OnCryptoReset(state);
  else
    BlowfishReset(BuiltInContext(state));
}

void TEngineHooks::EncryptBuffer(TCipherState& state, void* buffer, std::size_t length) const {
  CipherBuffer(state, buffer, length, &TEngineHooks::EncryptBlock);
}

void TEngineHooks::DecryptBuffer(TCipherState& state, void* buffer, std::size_t length) const {
  CipherBuffer(state, buffer, length, &TEngineHooks::DecryptBlock);
}

void TEngineHooks::CipherBuffer(TCipherState& state, void* buffer, std::size_t length,
                                void (TEngineHooks::*step)(TCipherState&, std::uint8_t*) const) const {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  try {
    // Only whole blocks are passed on: with a length of 20, the blocks at 0 and 8 are processed
    // and the last 4 bytes stay as they were.
    for (std::size_t block = 0; block < length / 8; ++block) (this->*step)(state, bytes + block * 8);
  } catch (...) {
    // The chain starts afresh for the next buffer even after a failure; the
    // failure itself is what the caller hears of.
    try {
      CryptoReset(state);
    } catch (...) {
    }
    throw;
  }
  // Rewinding the chain after each buffer makes buffers independent, so one can be deciphered
  // without those enciphered before it.
  CryptoReset(state);
}

// --- Compression --------------------------------------------------------------

void TEngineHooks::Compress(const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level) const {
  try {
    if (OnCompress)
      OnCompress(source, length, result, level);
    else
      CompressBuffer(source, length, level, result);
  } catch (...) {
    // Swapping with an empty buffer gives the memory back, where clear would keep the capacity; no
    // partial output is left for the caller.
    TByteBuffer().swap(result);
    RaiseError(err::CompressError, {.Message = ExceptionText(std::current_exception())});
  }
}

void TEngineHooks::Decompress(const void* source, std::size_t length, TByteBuffer& result,
                              std::size_t maxResultBytes) const {
  // Going over the limit is an ordinary false from DecompressWithin; here it becomes the same
  // engine error as damaged data.
  if (!DecompressWithin(source, length, maxResultBytes, result))
    RaiseError(err::DecompressError, {.Message = EDecompressLimit().what()});
}

bool TEngineHooks::DecompressWithin(const void* source, std::size_t length, std::size_t maxResultBytes,
                                    TByteBuffer& result) const {
  try {
    if (OnDecompress) {
      OnDecompress(source, length, result);
      // The hook is not told the limit, so its result can be measured only afterwards. Throwing
      // joins the path the built-in routine takes.
      if (result.size() > maxResultBytes) throw EDecompressLimit();
    } else {
      DecompressBuffer(source, length, maxResultBytes, result);
    }
    return true;
  } catch (const EDecompressLimit&) {
    TByteBuffer().swap(result);
    return false;
  } catch (...) {
    TByteBuffer().swap(result);
    RaiseError(err::DecompressError, {.Message = ExceptionText(std::current_exception())});
  }
}

// --- Full-text indexing -------------------------------------------------------

void TEngineHooks::GetDefaultTextIndexParams(std::vector<std::string>& stopWords, TCharSet& spaceChars,
                                             TCharSet& includeChars) {
  // Stop words are added to what the list already holds, while the two character sets are
  // replaced.
  stopWords.reserve(stopWords.size() + DefaultStopWordCount);
  for (const char* word : StopWords) stopWords.emplace_back(word);

  spaceChars = TCharSet();
  // Starts at 1, so a zero byte is in neither set and is dropped without ending a word.
  for (int c = 1; c <= 32; ++c) spaceChars.Include(static_cast<std::uint8_t>(c));
  for (char c : std::string_view("*+,-./:;<=>\\`")) spaceChars.Include(static_cast<std::uint8_t>(c));

  includeChars = TCharSet();
  for (int c = 'A'; c <= 'Z'; ++c) includeChars.Include(static_cast<std::uint8_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) includeChars.Include(static_cast<std::uint8_t>(c));
  for (int c = '0'; c <= '9'; ++c) includeChars.Include(static_cast<std::uint8_t>(c));
  includeChars.Include('_');
  for (int c = 128; c <= 254; ++c) includeChars.Include(static_cast<std::uint8_t>(c));
}

std::optional<std::string> TEngineHooks::DoTextIndexFilter(const std::string& tableName, const std::string& fieldName,
                                                           const char* text, std::size_t length) const {
  // No value means there is no filtered text, whether for want of a hook or because it failed. An
  // empty string is a real result.
  if (!OnTextIndexFilter) return std::nullopt;
  try {
    std::string changed(text, length);
    OnTextIndexFilter(tableName, fieldName, changed);
    return changed;
  } catch (...) {
    return std::nullopt;
  }
}

bool TEngineHooks::DoTextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                                          const std::string& word) const {
  bool include = true;
  if (OnTextIndexTokenFilter) {
    try {
      OnTextIndexTokenFilter(tableName, fieldName, word, include);
    } catch (...) {
      // The hook may have cleared the flag before it threw; a failed filter must not keep a word
      // out of the index.
      include = true;
    }
  }
  return include;
}

void TEngineHooks::SplitTextIndexWords(const std::string& tableName, const std::string& fieldName, bool allowWildcards,
                                       bool countWords, const TCharSet& includeChars, const TCharSet& spaceChars,
                                       TIndexWordList& result, std::size_t length, const char* text) const {
  result.Clear();
  std::string word;
  word.reserve(MaxIndexWordLength);
  std::uint32_t position = 0;

  // Closes the current word and resets both word and position. Runs of spaces come here with an
  // empty word and add nothing.
  auto endWord = [&] {
    if (word.empty()) return;
    if (DoTextIndexTokenFilter(tableName, fieldName, word)) {
      if (countWords) {
        // With counting, "red blue red" gives red 2 and blue 1, and a count stops at
        // MaxIndexWordCount. Without it each word carries its offset: 0, 4 and 9.
        std::size_t index = 0;
        if (result.Find(word, index)) {
          std::uint32_t count = result.GetValue(index);
          if (count < MaxIndexWordCount) result.SetValue(index, count + 1);
        } else {
          result.Add(word, 1);
        }
      } else {
        result.Add(word, position);
      }
    }
    word.clear();
    position = 0;
  };

  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    // The default space set contains the asterisk, so without this exception a search word such as
    // "ab*" would lose its wildcard.
    const bool wildcard = allowWildcards && c == '*';
    if (!spaceChars.Contains(c) || wildcard) {
      // A character that is neither space nor include is dropped without
      // ending the word, so "don't" indexes as "dont".
      if ((wildcard || includeChars.Contains(c)) && word.size() < MaxIndexWordLength) {
        // Records the offset of the first character kept, not of dropped ones before it.
        // Characters beyond MaxIndexWordLength are dropped too, and the word is not split.
        if (word.empty()) position = static_cast<std::uint32_t>(i);
        word.push_back(static_cast<char>(c));
      }
    } else {
      endWord();
    }
  }
  // Text need not end in a space, so the last word is closed here.
  endWord();
}

// --- Custom functions -----------------------------------------------------------

void TEngineHooks::LoadCustomFunctions() {
  // The old table goes first, so if the hook throws, no functions remain instead of outdated ones.
  FreeCustomFunctions();
  if (!OnLoadFunctions) return;
  std::vector<TCustomFunctionDecl> loaded;
  OnLoadFunctions(MaxCustomFunctions, loaded);
  // The table holds 1,023 declarations; a hook that reports more is cut.
  if (loaded.size() > MaxCustomFunctions) loaded.resize(MaxCustomFunctions);
  // Declarations are brought within bounds before they are published, so lookups do not meet raw
  // hook data.
  for (TCustomFunctionDecl& decl : loaded) Normalize(decl);
  CustomFunctions = std::move(loaded);
  CustomFunctionCount = static_cast<std::uint16_t>(CustomFunctions.size());
}

void TEngineHooks::FreeCustomFunctions() {
  CustomFunctions.clear();
  CustomFunctions.shrink_to_fit();
  // The count goes with the declarations: nothing may look them up once freed.
  CustomFunctionCount = 0;
}

// The pointer refers into the table and is good only until the next load or free. Case is ignored,
// and the first of two equal names wins.
const TCustomFunctionDecl* TEngineHooks::FindCustomFunction(const std::string& name) const {
  for (std::uint16_t i = 0; i < CustomFunctionCount; ++i)
    if (CompareShortText(CustomFunctions[i].GetName(), name) == 0) return &CustomFunctions[i];
  return nullptr;
}

std::optional<TByteBuffer> TEngineHooks::DoCustomFunction(const std::string& name, std::uint16_t paramCount,
                                                          const TFieldDescriptor* const* paramDescs,
                                                          const std::uint8_t* argRecord,
                                                          TEngineDataType resultType) const {
  // Stays without a value when no hook is installed or the hook sets none. Unlike the text
  // filters, what the hook throws passes through.
  std::optional<TByteBuffer> result;
  if (OnCustomFunction) OnCustomFunction(name, paramCount, paramDescs, argRecord, resultType, result);
  return result;
}

// --- Triggers and record errors ---------------------------------------------------

void TEngineHooks::DoTrigger(TTriggerKind kind, THookSession* session, std::uint8_t* recordBuffer,
                             std::uint8_t* secondRecordBuffer, std::int32_t recordNumber, TDataCursor* cursor,
                             TDataDirectory* directory) const {
  if (!OnTrigger) return;
  // Declared before the call, so local mode is also undone when the trigger throws.
  TLocalModeScope localMode(session);
  OnTrigger(kind, session, recordBuffer, secondRecordBuffer, recordNumber, cursor, directory);
}

void TEngineHooks::DoRecordError(TRecordErrorOperation operation, THookSession* session, TRecordErrorAnswer& answer,
                                 const std::exception& error, std::uint8_t* recordBuffer, std::int32_t recordNumber,
                                 TDataCursor* cursor, TDataDirectory* directory) const {
  if (!OnRecordError) return;
  TLocalModeScope localMode(session);
  OnRecordError(operation, session, answer, error, recordBuffer, recordNumber, cursor, directory);
}

void TEngineHooks::RunRecordOperation(TRecordErrorOperation operation, THookSession* session,
                                      std::uint8_t* recordBuffer, std::int32_t recordNumber, TDataCursor* cursor,
                                      TDataDirectory* directory, const std::function<void()>& attempt) const {
  // Repeats for as long as the hook answers Retry; there is no limit here, so attempt must be fit
  // to run again after failing.
  for (;;) {
    // Set afresh each round, so an earlier Retry does not carry over, and without a hook the error
    // is simply raised.
    TRecordErrorAnswer answer = TRecordErrorAnswer::Raise;
    try {
      attempt();
      return;
    } catch (const std::exception& error) {
      // Runs inside the handler, so the bare throw below passes on the original exception with its
      // own type. Anything not derived from std::exception skips the hook altogether.
      DoRecordError(operation, session, answer, error, recordBuffer, recordNumber, cursor, directory);
      if (answer == TRecordErrorAnswer::Abort) throw EAbort();
      if (answer != TRecordErrorAnswer::Retry) throw;
    }
  }
}

}  // namespace tarn

// What the engine components share: their enumerations, the signatures of
// their events and the fixed texts they answer with.
//
// Every event receives the component that fires it (Sender) first. The
// engine's own enumerations that the components publish (TLockProtocol,
// TFieldCharCase, TDataLossCause) are the engine's types, used as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "dataset/DataSetTypes.h"
#include "engine/base/Compression.h"
#include "engine/cursor/DataLostAsker.h"
#include "engine/storage/EngineHooks.h"

namespace dataset {
class TComponent;
class TVariant;
}  // namespace dataset

namespace tarn {

class TTarnDatabase;
class TTarnParams;
class TTarnRecord;
class TTarnSession;

// What a failed statement of a query script is answered with: run the next
// statement, run the failed one again, or stop the script silently.
enum class TAbortAction : std::uint8_t { aaContinue, aaRetry, aaAbort };

// Key compression of an index; the ordinals are the engine's codes.
enum class TIndexCompression : std::uint8_t { icNone = 0, icDuplicateByte = 1, icTrailingByte = 2, icFull = 3 };

// The key buffers of an engine dataset: the lookup key, the range being
// edited (start, end), the range in force on the cursor (start, end), and
// the copy a key edit goes back to when it is cancelled.
enum class TKeyIndex : std::uint8_t {
  kiLookup = 0,
  kiRangeStart = 1,
  kiRangeEnd = 2,
  kiCurRangeStart = 3,
  kiCurRangeEnd = 4,
  kiSave = 5,
};
inline constexpr std::size_t kKeyBufferCount = 6;

// The version every component reports, whatever is written to it.
inline constexpr const char* kEngineVersionText = "4.24 Build 1";
// The session component the process always has.
inline constexpr const char* kDefaultSessionName = "Default";

using TNotifyEvent = std::function<void(dataset::TComponent& sender)>;

// ---- Engine hooks as events: the engine's arguments, the component first ----
// The cipher state the engine keeps for a table: made from the key, then
// handed to every block call and to the chain reset.
using TCryptoInitEvent =
    std::function<void(dataset::TComponent& sender, const void* key, std::uint32_t keyLength, TCipherState& state)>;
using TEncryptBlockEvent = std::function<void(dataset::TComponent& sender, TCipherState& state, std::uint8_t* block)>;
using TDecryptBlockEvent = std::function<void(dataset::TComponent& sender, TCipherState& state, std::uint8_t* block)>;
using TCryptoResetEvent = std::function<void(dataset::TComponent& sender, TCipherState& state)>;
using TCompressEvent = std::function<void(dataset::TComponent& sender, const void* inBuffer, std::size_t inBytes,
                                          std::uint8_t level, TByteBuffer& outBuffer)>;
using TDecompressEvent =
    std::function<void(dataset::TComponent& sender, const void* inBuffer, std::size_t inBytes, TByteBuffer& outBuffer)>;
using TTextIndexFilterEvent = std::function<void(dataset::TComponent& sender, const std::string& tableName,
                                                 const std::string& fieldName, std::string& textToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(dataset::TComponent& sender, const std::string& tableName, const std::string& fieldName,
                       const std::string& textIndexToken, bool& include)>;
// Result starts Null; Null (or Unassigned) answers SQL NULL.
using TCustomFunctionEvent = std::function<void(dataset::TComponent& sender, const std::string& functionName,
                                                TTarnParams& functionParams, dataset::TVariant& result)>;
using TTriggerEvent =
    std::function<void(dataset::TComponent& sender, TTarnSession& triggerSession, TTarnDatabase& triggerDatabase,
                       const std::string& tableName, TTarnRecord& currentRecord)>;
// Action starts at Fail: raise; Abort ends the operation silently; Retry
// runs it again.
using TErrorEvent = std::function<void(dataset::TComponent& sender, TTarnSession& errorSession,
                                       TTarnDatabase& errorDatabase, const std::string& tableName,
                                       TTarnRecord& currentRecord, const std::exception& error,
                                       dataset::TDataAction& action)>;
// A table password is needed; Continue comes in false, and true asks the
// engine to try again (the handler has added the password).
using TPasswordEvent = std::function<void(dataset::TComponent& sender, bool& continueOperation)>;

// ---- Progress of long operations ----
using TProgressEvent = std::function<void(dataset::TComponent& sender, std::uint16_t percentDone)>;
using TSteppedProgressEvent =
    std::function<void(dataset::TComponent& sender, const std::string& step, std::uint16_t percentDone)>;
using TLogEvent = std::function<void(dataset::TComponent& sender, const std::string& logMessage)>;
// Both flags come in as the engine holds them and go back as the handler
// leaves them.
using TDataLostEvent = std::function<void(dataset::TComponent& sender, TDataLossCause cause,
                                          const std::string& contextInfo, bool& continueOperation, bool& stopAsking)>;
using TAbortProgressEvent =
    std::function<void(dataset::TComponent& sender, std::uint16_t percentDone, bool& abort)>;
// Any failure but the silent abort; Action comes in as the query's current
// answer (aaContinue at first).
using TAbortErrorEvent =
    std::function<void(dataset::TComponent& sender, const std::exception& error, TAbortAction& action)>;

}  // namespace tarn

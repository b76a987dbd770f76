// The question a long operation (index creation over existing records,
// table alteration) asks about each record it cannot carry over: go on
// without the record, or stop. The routine may also ask to be asked no
// more in this operation; its last answer then stands for the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/EngineError.h"

namespace tarn {

enum class TDataLossCause : std::uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};

// The data-lost slot of a cursor: cause, context (an index or field name),
// and the stop-asking and continue flags, both in and out.
using TDataLostCallback = std::function<void(void* data, TDataLossCause cause, const std::string& context,
                                             bool& stopAsking, bool& continueOperation)>;

// One per operation: stop asking starts false, continue as the operation
// says (true unless it may lose data only when the routine agrees). Without
// a routine the starting answer stands for every record.
class TDataLostAsker {
 public:
  TDataLostAsker(const TDataLostCallback& callback, void* data, bool continueAtStart = true)
      : FCallback(callback), FData(data), FContinue(continueAtStart) {}

  // Whether the operation goes on (the record left out) after a record
  // lost for cause; the routine is asked only while it has not said stop.
  bool Ask(TDataLossCause cause, const std::string& context) {
    if (FCallback && !FStopAsking) FCallback(FData, cause, context, FStopAsking, FContinue);
    return FContinue;
  }

  // The same for a record the operation failed to store with error code:
  // a duplicate key names the index, a validity check the field; any other
  // failure is asked about with no context.
  bool AskAbout(TEngineErrorCode code, const std::string& indexName, const std::string& fieldName) {
    switch (code) {
      case err::DuplicateKey:
        return Ask(TDataLossCause::dlKeyViolation, indexName);
      case err::BelowMinimum:
      case err::AboveMaximum:
      case err::ValueRequired:
        return Ask(TDataLossCause::dlValidityCheckFail, fieldName);
      default:
        return Ask(TDataLossCause::dlUnknown, "");
    }
  }

  bool StopAsking() const { return FStopAsking; }
  // The last answer: go on (true) or stop.
  bool GoesOn() const { return FContinue; }

 private:
  const TDataLostCallback& FCallback;
  void* FData;
  bool FContinue;
  bool FStopAsking = false;
};

}  // namespace tarn

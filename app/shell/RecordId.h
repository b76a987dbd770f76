// Record identifiers: the keys of every application table.
//
// An identifier is 8 characters over the 62 symbols "0-9A-Za-z", in
// ascending byte order, so identifiers compare byte-wise like the numbers
// they encode. Most significant first:
//   1-3  hours since 2000-11-01 00:00 (days * 24 + hour), modulo 62^3
//   4-5  minute * 60 + second
//   6-8  (milliseconds div 10) * 3,844 div 2 + the run counter
// The run counter starts at hour * 60 + minute on the first identifier of
// the run, advances by one per identifier and wraps to 0 at 3,844.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/Clock.h"

namespace belvane {

// Value in Width (2 or 3) base-62 digits. A value outside 0..62^Width-1 is
// first reduced to its non-negative remainder modulo 62^Width, so every
// character stays in the alphabet.
std::string EncodeBase62(std::int64_t value, int width);

class TRecordIdGenerator {
 public:
  explicit TRecordIdGenerator(const TClock& clock) : FClock(clock) {}

  // A new identifier from the clock's present time and the run counter.
  std::string NewRecordID();

 private:
  const TClock& FClock;
  std::int32_t FCounter = 0;
  bool FStarted = false;
};

}  // namespace belvane

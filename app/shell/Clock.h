// The local date and time the program sees. Everything that stamps or shows
// the time (record identifiers, the status bar, proposed backup names) asks
// a clock handed to it, so tests can set the time.
#pragma once

#include "engine/base/DateTime.h"

namespace belvane {

class TClock {
 public:
  virtual ~TClock() = default;
  // The local date and time, to the millisecond.
  virtual tarn::TDateTime Now() const = 0;
};

// The machine's clock in the local time zone.
class TSystemClock final : public TClock {
 public:
  tarn::TDateTime Now() const override;
};

}  // namespace belvane

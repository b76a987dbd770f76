// Writes a message in Internet message format, as it is logged and as it
// is sent. The two differ only in the Bcc header: the log keeps it so a
// reopened message still knows its blind copies, while the copy sent to the
// server leaves it out, or every recipient would see them.
#pragma once

#include <ctime>
#include <string>

#include "app/mail/MailMessage.h"

namespace belvane {

struct TWrittenMessage {
  std::string Logged;
  std::string Transmitted;  // Logged without its Bcc header
};

class TMimeWriter {
 public:
  // Lines end with CRLF and none is longer than 998 characters; CR or LF
  // in a header value becomes a blank, so no value starts a header line of
  // its own. An empty Date gets the current time, an empty Message-ID a new
  // unique one. Raises EMailError when a header cannot be folded to fit.
  TWrittenMessage Write(const TMailMessage& message) const;
};

// "Sun, 13 Dec 2026 14:04:28 +0100" in the local time zone, with English
// names whatever the process locale says.
std::string FormatMailDate(std::time_t when);

}  // namespace belvane

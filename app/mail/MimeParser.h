// Reads a stored or received message back into its fields, text and
// attachments. Reads line ends CRLF or LF, folded headers, encoded words
// and RFC 2231 parameters, nested multiparts, every transfer encoding, and
// any charset ICU knows.
#pragma once

#include <string_view>

#include "app/mail/MailMessage.h"

namespace belvane {

class TMimeParser {
 public:
  // Never fails: a damaged message gives what can be read of it. The text
  // is the first plain-text part that is not an attachment; every part
  // that is an attachment (by disposition, by a name, or by being neither
  // text nor a container) is listed in order, its name cut to the last
  // component of any path it holds.
  TMailMessage Parse(std::string_view bytes) const;
};

}  // namespace belvane

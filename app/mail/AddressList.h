// Address lists as typed into the To, CC and BCC boxes.
#pragma once

#include <string>
#include <vector>

namespace belvane {

// The addresses of a list separated by commas or semicolons. A separator
// inside double quotes, a comment's parentheses or angle brackets does not
// split, so "Doe, Jane" <j@x.test> stays one address. Each address is
// trimmed; empty ones are dropped.
std::vector<std::string> SplitAddressList(const std::string& text);

// The list written back as one text, addresses separated by ", ".
std::string JoinAddressList(const std::vector<std::string>& addresses);

// The bare mailbox of an address: what stands in its last angle brackets,
// else the whole address trimmed. Raises EMailError when the mailbox is
// empty or holds a blank or control character, since it would break the
// SMTP command it is sent in.
std::string MailboxOf(const std::string& address);

}  // namespace belvane

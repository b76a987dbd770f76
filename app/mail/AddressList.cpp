/*
 * Cuts a typed address list into single addresses, joins them again, and reduces one address to
 * its mailbox. Splitting is one pass that keeps quotes, comments and brackets in the addresses, so
 * display names survive it. It checks nothing: a malformed address is refused in MailboxOf.
 */
#include "app/mail/AddressList.h"

#include "app/mail/MailError.h"
#include "app/mail/MailText.h"

namespace belvane {
std::vector<std::string> SplitAddressList(const std::string& text) {
  std::vector<std::string> addresses;
  std::string current;
  bool inQuotes = false;
  int commentDepth = 0;
  bool inAngle = false;
  auto flush = [&] {
    std::string address = TrimBlanks(current);
    if (!address.empty()) addresses.push_back(std::move(address));
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes a backslash takes the next character with it, so \" does not end the quoted
    // text.
    if (inQuotes) {
      current += c;
      if (c == '\\' && i + 1 < text.size()) {
        current += text[++i];
      } else if (c == '"') {
        inQuotes = false;
      }
      continue;
    }
    if (c == '"') {
      inQuotes = true;
    } else if (c == '(') {
      ++commentDepth;
    } else if (c == ')' && commentDepth > 0) {
      --commentDepth;
    } else if (c == '<' && commentDepth == 0) {
      inAngle = true;
    } else if (c == '>' && commentDepth == 0) {
      inAngle = false;
    } else if ((c == ',' || c == ';') && commentDepth == 0 && !inAngle) {
      flush();
      continue;
    }
    current += c;
  }
  // The last address has no separator after it.
  flush();
  return addresses;
}

std::string JoinAddressList(const std::vector<std::string>& addresses) {
  std::string text;
  for (const auto& address : addresses) {
    if (!text.empty()) text += ", ";
    text += address;
  }
  return text;
}

std::string MailboxOf(const std::string& address) {
  // Looked for before trimming, which would drop a line break at either end unseen. The length 3
  // keeps the NUL in the set.
  const bool lineBreak = address.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
  std::string mailbox = TrimBlanks(address);
  const auto open = mailbox.rfind('<');
  if (open != std::string::npos) {
    const auto close = mailbox.find('>', open);
    mailbox = TrimBlanks(mailbox.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
  }
  bool usable = !mailbox.empty() && !lineBreak;
  // Unsigned, so that bytes above 0x7F do not compare as lower than a blank.
  for (const unsigned char c : mailbox) {
    if (c <= ' ' || c == 0x7F || c == '<' || c == '>') usable = false;
  }
  if (!usable) throw EMailError("\"" + address + "\" is not a valid e-mail address.");
  return mailbox;
}

}  // namespace belvane

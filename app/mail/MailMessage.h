// One e-mail message as the e-mail window composes it and as a stored
// message reads back: plain values, no behaviour. Texts are UTF-8; the
// message text breaks its lines with "\n".
#pragma once

#include <string>
#include <vector>

namespace belvane {

struct TMailAttachment {
  std::string FileName;     // a bare name, never a path
  std::string ContentType;  // "type/subtype"
  std::string Bytes;

  bool operator==(const TMailAttachment&) const = default;
};

// X-Priority values: 1 is the most urgent.
enum class TMailPriority { Highest = 1, High = 2, Normal = 3, Low = 4, Lowest = 5 };

struct TMailMessage {
  std::string From;
  std::vector<std::string> To;
  std::vector<std::string> Cc;
  std::vector<std::string> Bcc;
  std::string Subject;
  std::string Date;       // RFC 5322 date text; the writer stamps the current time when empty
  std::string MessageId;  // "<...>"; the writer makes one when empty
  TMailPriority Priority = TMailPriority::Normal;
  bool ReturnReceipt = false;  // ask for a read receipt to the sender
  std::string Text;
  std::vector<TMailAttachment> Attachments;
};

}  // namespace belvane

// What must hold for any message the parser gives back, however damaged
// its input: shared by the mutation test and the fuzz program.
#pragma once

#include <string>
#include <string_view>

#include "app/mail/Charsets.h"
#include "app/mail/MailError.h"
#include "app/mail/MimeParser.h"
#include "app/mail/MimeWriter.h"

namespace belvane::testing {

// "" when Name is a bare file name that can name a file in a chosen folder.
inline std::string FileNameProblem(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "unusable name";
  for (const unsigned char c : name) {
    if (c == '/' || c == '\\') return "path in name";
    if (c < 32 || c == 127) return "control character in name";
  }
  return "";
}

// Parses Bytes and checks the result: texts are valid UTF-8, attachment
// names are bare, and writing the message and parsing it again gives the
// same text and attachments. "" when all holds, else what failed.
inline std::string ParsedMessageProblem(std::string_view bytes) {
  const TMailMessage message = TMimeParser().Parse(bytes);
  for (const std::string* text : {&message.Subject, &message.From, &message.Text}) {
    if (!IsValidUtf8(*text)) return "invalid UTF-8 in a field";
  }
  for (const auto* list : {&message.To, &message.Cc, &message.Bcc}) {
    for (const auto& address : *list) {
      if (!IsValidUtf8(address)) return "invalid UTF-8 in an address";
    }
  }
  for (const auto& attachment : message.Attachments) {
    const std::string problem = FileNameProblem(attachment.FileName);
    if (!problem.empty()) return problem + ": " + attachment.FileName;
    if (!IsValidUtf8(attachment.FileName)) return "invalid UTF-8 in a name";
  }
  std::string written;
  try {
    written = TMimeWriter().Write(message).Logged;
  } catch (const EMailError&) {
    return "";  // a header too long to fold is refused, which is allowed
  }
  const TMailMessage again = TMimeParser().Parse(written);
  if (again.Text != message.Text) return "text changed when written again";
  if (again.Attachments.size() != message.Attachments.size()) return "attachments changed when written again";
  for (std::size_t i = 0; i < again.Attachments.size(); ++i) {
    if (again.Attachments[i].FileName != message.Attachments[i].FileName ||
        again.Attachments[i].Bytes != message.Attachments[i].Bytes) {
      return "an attachment changed when written again";
    }
  }
  return "";
}

}  // namespace belvane::testing

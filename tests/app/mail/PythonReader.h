// A message as Python's email package reads it: the independent reader the
// writer's output is checked against.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/mail/MailMessage.h"

namespace belvane::testing {

struct TPythonView {
  std::string Subject;
  std::vector<std::string> From, To, Cc, Bcc;  // "Display Name <mailbox>" or the mailbox
  std::map<std::string, int> HeaderCounts;     // lower-case name -> occurrences
  bool HasText = false;
  std::string Text;
  std::vector<TMailAttachment> Attachments;
  int Defects = 0;
};

TPythonView ReadWithPython(const std::string& messageBytes);

}  // namespace belvane::testing

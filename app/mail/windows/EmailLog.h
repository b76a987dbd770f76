// Rows of table emaillog: the messages sent to a customer, each kept
// whole as it was logged (its Bcc header included).
#pragma once

#include <optional>
#include <string>

namespace belvane {

class TAppContext;

struct TEmailLogRow {
  std::string CustomerID;
  // Windows-1252 table text, as typed.
  std::string To;
  std::string CC;
  std::string BCC;
  std::string Subject;
  std::string Message;  // the logged message's bytes
};

// Posts Row with a new EmailLogID and the clock's date and time; answers
// the identifier. Raises what the table raises.
std::string LogEmail(TAppContext& app, const TEmailLogRow& row);
// The Message of the row EmailLogID; nothing when the row is gone.
std::optional<std::string> LoggedMessage(const std::string& emailLogId);
// Deletes the row; false when it is gone already.
bool DeleteLoggedEmail(const std::string& emailLogId);

}  // namespace belvane

/*
 * Adds, reads and deletes rows in the table of logged mails. Each function gets the table anew,
 * and the id returned by LogEmail is the key by which the other two find the row.
 */
#include "app/mail/windows/EmailLog.h"

#include <cmath>

#include "app/records/PrivateData.h"
#include "app/shell/AppContext.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

constexpr char kTable[] = "emaillog";
constexpr char kId[] = "EmailLogID";

}  // namespace

std::string LogEmail(TAppContext& app, const TEmailLogRow& row) {
  auto log = PrivateTable(kTable);
  const std::string id = app.NewRecordID();
  // Read once, so that date and time belong to the same moment even around midnight; 45000.75 is
  // stored as 45000 and 0.75.
  const double now = app.Clock().Now();
  log->Append();
  log->FieldByName(kId)->SetAsString(id);
  log->FieldByName("CustomerID")->SetAsString(row.CustomerID);
  log->FieldByName("EmailDate")->SetAsDateTime(std::trunc(now));
  log->FieldByName("EmailTime")->SetAsDateTime(now - std::trunc(now));
  log->FieldByName("To")->SetAsString(row.To);
  log->FieldByName("CC")->SetAsString(row.CC);
  log->FieldByName("BCC")->SetAsString(row.BCC);
  log->FieldByName("Subject")->SetAsString(row.Subject);
  log->FieldByName("Message")->SetAsString(row.Message);
  log->Post();
  return id;
}

std::optional<std::string> LoggedMessage(const std::string& emailLogId) {
  auto log = PrivateTable(kTable);
  // No value means no such row; a row whose message is empty still gives an empty string.
  if (!LocateId(*log, kId, emailLogId)) return std::nullopt;
  return log->FieldByName("Message")->GetAsString();
}

bool DeleteLoggedEmail(const std::string& emailLogId) {
  auto log = PrivateTable(kTable);
  // Delete acts on the row LocateId has moved to, so it must not run when none was found.
  if (!LocateId(*log, kId, emailLogId)) return false;
  log->Delete();
  return true;
}

}  // namespace belvane

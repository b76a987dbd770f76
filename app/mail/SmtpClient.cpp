/*
 * Sends a finished message text over SMTP by driving one libcurl transfer. Send checks the
 * envelope and the host name, sets up a handle and runs it to the end; meanwhile libcurl calls
 * back ReadData, which hands out the data and reports progress, and WatchReplies, which notes
 * refusals. Both write into locals of Send, which reads them after the transfer to choose the
 * error. Each call uses its own handle, so no connection is kept between messages.
 */
#include "app/mail/SmtpClient.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "app/mail/AddressList.h"
#include "app/mail/CurlLibrary.h"
#include "app/mail/MailError.h"

namespace belvane {
namespace {

constexpr long kConnectTimeoutSeconds = 30;

struct TCurlCleanup {
  void operator()(CURL* curl) const { TCurlLibrary::Instance().EasyCleanup(curl); }
};
struct TListCleanup {
  void operator()(curl_slist* list) const { TCurlLibrary::Instance().SlistFreeAll(list); }
};
using TCurlHandle = std::unique_ptr<CURL, TCurlCleanup>;
using TCurlList = std::unique_ptr<curl_slist, TListCleanup>;

// The data handed to libcurl piece by piece, and what went wrong inside a
// callback, which may not throw through libcurl.
struct TUpload {
  const std::string* Data = nullptr;
  std::size_t Sent = 0;
  const TSmtpProgress* Progress = nullptr;
  std::exception_ptr Failure;
};

std::size_t ReadData(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<TUpload*>(user);
  const std::size_t room = size * count;
  // Never more than is left, and 0 once all is sent, which tells libcurl that the data has ended:
  // with room for 65536, 100000 bytes go as 65536, 34464 and 0.
  const std::size_t piece = std::min(room, upload->Data->size() - upload->Sent);
  std::memcpy(buffer, upload->Data->data() + upload->Sent, piece);
  upload->Sent += piece;
  try {
    if (piece > 0 && *upload->Progress) (*upload->Progress)(SendingProgressText(upload->Sent, upload->Data->size()));
  } catch (...) {
    upload->Failure = std::current_exception();
    // Makes the transfer fail, after which Send rethrows the stored exception.
    return CURL_READFUNC_ABORT;
  }
  return piece;
}

// Keeps the server's last refusal (a 4xx or 5xx reply line), which says
// more than libcurl's own summary.
int WatchReplies(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN || size == 0) return 0;
  // The data libcurl passes has no terminating NUL, so the length must be given.
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (!line.empty() && (line[0] == '4' || line[0] == '5')) *static_cast<std::string*>(user) = line;
  return 0;
}

// libcurl's option call is variadic and converts nothing, so the value must have the type the
// option expects: 1L rather than 1, and curl_off_t for the size.
void Set(CURL* curl, CURLoption option, auto value) {
  if (TCurlLibrary::Instance().EasySetopt(curl, option, value) != CURLE_OK) throw EMailError("The mail connection could not be set up.");
}

TCurlList RecipientList(const std::vector<std::string>& recipients) {
  TCurlList list;
  for (const auto& recipient : recipients) {
    const std::string entry = "<" + MailboxOf(recipient) + ">";
    curl_slist* grown = TCurlLibrary::Instance().SlistAppend(list.get(), entry.c_str());
    if (grown == nullptr) throw EMailError("Out of memory while preparing the recipients.");
    // Appending to a list that has entries returns the same head, so reset without release would
    // free the list just grown. On failure the old list is still owned here and is freed as the
    // exception leaves.
    list.release();
    list.reset(grown);
  }
  return list;
}

}  // namespace

std::string SendingProgressText(std::size_t sent, std::size_t total) {
  return "Sending " + std::to_string(sent) + " bytes of " + std::to_string(total) + " bytes.";
}

TSmtpClient::TSmtpClient(TSmtpSettings settings) : FSettings(std::move(settings)) {}

void TSmtpClient::Send(const TSmtpEnvelope& envelope, const std::string& data, const TSmtpProgress& progress) const {
  const std::string from = "<" + MailboxOf(envelope.From) + ">";
  if (envelope.Recipients.empty()) throw EMailError("The message has no recipient.");
  // Declared before the handle and so freed after it, since libcurl uses the list without copying
  // it.
  TCurlList recipients = RecipientList(envelope.Recipients);
  // The host is pasted into the URL, where these characters would change its meaning: with "a@b",
  // libcurl would take "a" for a user name and connect to "b".
  if (FSettings.Host.find_first_of("/@?#\r\n ") != std::string::npos || FSettings.Host.empty()) {
    throw EMailError("\"" + FSettings.Host + "\" is not a valid mail server name.");
  }

  const TCurlLibrary& library = TCurlLibrary::Instance();
  TCurlHandle curl(library.EasyInit());
  if (!curl) throw EMailError("The mail connection could not be set up.");
  const std::string url =
      std::string(FSettings.Ssl ? "smtps://" : "smtp://") + FSettings.Host + ":" + std::to_string(FSettings.Port);
  char errorText[CURL_ERROR_SIZE] = {};
  std::string serverReply;
  TUpload upload{&data, 0, &progress, nullptr};

  Set(curl.get(), CURLOPT_URL, url.c_str());
  Set(curl.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  Set(curl.get(), CURLOPT_NOSIGNAL, 1L);
  Set(curl.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  Set(curl.get(), CURLOPT_ERRORBUFFER, errorText);
  Set(curl.get(), CURLOPT_MAIL_FROM, from.c_str());
  Set(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());
  Set(curl.get(), CURLOPT_UPLOAD, 1L);
  Set(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
  Set(curl.get(), CURLOPT_READFUNCTION, &ReadData);
  Set(curl.get(), CURLOPT_READDATA, &upload);
  Set(curl.get(), CURLOPT_DEBUGFUNCTION, &WatchReplies);
  Set(curl.get(), CURLOPT_DEBUGDATA, &serverReply);
  // Without this libcurl does not call the debug function, and serverReply would stay empty.
  Set(curl.get(), CURLOPT_VERBOSE, 1L);
  if (FSettings.Ssl && !FSettings.CaFile.empty()) Set(curl.get(), CURLOPT_CAINFO, FSettings.CaFile.c_str());
  if (FSettings.Authenticate) {
    Set(curl.get(), CURLOPT_USERNAME, FSettings.User.c_str());
    Set(curl.get(), CURLOPT_PASSWORD, FSettings.Password.c_str());
    Set(curl.get(), CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }

  const CURLcode result = library.EasyPerform(curl.get());
  // Comes before the result check: an exception from the progress callback also makes the transfer
  // fail, and would otherwise be reported as a sending error.
  if (upload.Failure) std::rethrow_exception(upload.Failure);
  if (result != CURLE_OK) {
    std::string reason = !serverReply.empty() ? serverReply
                         : errorText[0] != '\0' ? std::string(errorText)
                                                : std::string(library.EasyStrerror(result));
    throw EMailError("The message could not be sent: " + reason);
  }
}

}  // namespace belvane

/*
 * Builds the full text of a mail, headers and MIME body, in two copies. Write passes user text
 * through helpers that flatten or encode it, folds each header into CRLF lines and collects them
 * in a list; it then builds one body, plain or multipart, and joins headers and body last, leaving
 * Bcc out of one copy. Folding does not filter its input, so values must be flattened or checked
 * before they reach it. Apart from a random generator kept per thread, nothing is shared between
 * calls.
 */
#include "app/mail/MimeWriter.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <random>
#include <vector>

#include "app/mail/Charsets.h"
#include "app/mail/ContentTypes.h"
#include "app/mail/HeaderWords.h"
#include "app/mail/MailError.h"
#include "app/mail/MailText.h"
#include "app/mail/TransferEncodings.h"

namespace belvane {
namespace {

constexpr std::size_t kFoldColumn = 76;
constexpr std::size_t kMaxLine = 998;
// Percent-encoded characters of one RFC 2231 name segment.
constexpr std::size_t kNameSegment = 60;

struct THeader {
  std::string Name;
  std::string Lines;  // "Name: value" folded, ending with CRLF
};

// Each generator call yields 16 digits, so 24 digits take two calls, giving 32 digits that are cut
// to 24. The generator is per thread, so it needs no lock.
std::string RandomHex(int digits) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string out;
  while (static_cast<int>(out.size()) < digits) {
    char piece[17];
    std::snprintf(piece, sizeof piece, "%016llx", static_cast<unsigned long long>(generator()));
    out += piece;
  }
  return out.substr(0, static_cast<std::size_t>(digits));
}

// CR, LF and NUL would end the header or the SMTP command; a CRLF pair
// counts as one break.
std::string OneLine(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Dropping the CR of a pair leaves the LF alone to become the blank, so "a\r\nb" turns into "a
    // b" with a single blank.
    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
    out += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
  }
  return out;
}

// Folds at blanks so lines stay near 76 characters; the fold keeps the
// blank, so unfolding gives the value back unchanged.
std::string FoldedHeader(const std::string& name, const std::string& value) {
  std::string out = name + ":";
  std::size_t lineLength = out.size();
  std::size_t start = 0;
  // With <= rather than <, an empty value still takes one pass and gives "Name: ", and a trailing
  // blank is kept as a last empty word.
  while (start <= value.size()) {
    auto end = value.find(' ', start);
    if (end == std::string::npos) end = value.size();
    const std::string word = value.substr(start, end - start);
    // Breaks before a word that would pass column 76: after 70 characters a word of 5 still fits
    // (70 + 1 + 5 = 76), one of 6 starts a new line. The first word stays beside the name, and an
    // empty word never breaks, so no line consists of blanks only.
    if (!word.empty() && lineLength > 1 && lineLength + 1 + word.size() > kFoldColumn && start > 0) {
      out += "\r\n";
      lineLength = 0;
    }
    out += ' ' + word;
    lineLength += 1 + word.size();
    // A word is never split, so one without blanks can still outgrow 998; that ends in an error
    // rather than an overlong line.
    if (lineLength > kMaxLine) throw EMailError("The header \"" + name + "\" is too long to be sent.");
    start = end + 1;
  }
  return out + "\r\n";
}

// Plain text when it is ASCII and safe to fold; encoded words otherwise,
// and when it holds "=?" that a reader would take for one.
std::string UnstructuredValue(const std::string& text) {
  bool plain = IsAscii(text) && text.find("=?") == std::string::npos;
  std::size_t word = 0;
  for (const char c : text) {
    // Counts the current run without a blank. A run over 64 characters offers no place to fold, so
    // the whole text goes to encoded words instead.
    word = c == ' ' ? 0 : word + 1;
    if (word > kFoldColumn - 12) plain = false;
  }
  return plain ? text : EncodeHeaderWords(text);
}

// A display name that is not ASCII goes into encoded words; the mailbox in
// angle brackets stays as it is.
std::string AddressValue(const std::string& address) {
  const std::string flat = TrimBlanks(OneLine(address));
  const auto open = flat.rfind('<');
  // ASCII addresses go out as typed, and so does one without angle brackets, which has no display
  // name to split off.
  if (IsAscii(flat) || open == std::string::npos) return flat;
  std::string display = TrimBlanks(flat.substr(0, open));
  // The quotes go before encoding, since inside encoded words they would show up as part of the
  // name.
  if (display.size() >= 2 && display.front() == '"' && display.back() == '"') {
    display = display.substr(1, display.size() - 2);
  }
  return display.empty() ? flat.substr(open) : EncodeHeaderWords(display) + " " + flat.substr(open);
}

std::string AddressListValue(const std::vector<std::string>& addresses) {
  std::string value;
  for (const auto& address : addresses) {
    // The blank after the comma is where FoldedHeader can break a long list.
    if (!value.empty()) value += ", ";
    value += AddressValue(address);
  }
  return value;
}

std::string PriorityValue(TMailPriority priority) {
  switch (priority) {
    case TMailPriority::Highest: return "1 (Highest)";
    case TMailPriority::High: return "2 (High)";
    case TMailPriority::Low: return "4 (Low)";
    case TMailPriority::Lowest: return "5 (Lowest)";
    case TMailPriority::Normal: break;
  }
  return "3 (Normal)";
}

std::string NewMessageId(const std::string& from) {
  std::string domain = "belvane.invalid";
  const auto at = from.rfind('@');
  if (at != std::string::npos) {
    std::string candidate = from.substr(at + 1);
    candidate = candidate.substr(0, candidate.find('>'));
    bool usable = !candidate.empty();
    for (const unsigned char c : candidate) usable = usable && (std::isalnum(c) || c == '.' || c == '-');
    if (usable) domain = candidate;
  }
  return "<" + RandomHex(16) + "." + RandomHex(16) + "@" + domain + ">";
}

// The text with CRLF line breaks and a final CRLF (which a reader drops
// again), as 7bit when it can go so, else quoted-printable.
struct TBodyText {
  std::string Encoding;
  std::string Body;
};

TBodyText EncodeText(const std::string& text) {
  std::string crlf;
  bool sevenBit = true;
  std::size_t lineLength = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      crlf += "\r\n";
      lineLength = 0;
      continue;
    }
    crlf += static_cast<char>(c);
    // 998 characters on a line still pass; the 999th, a NUL or a byte from 0x80 up switches the
    // whole text to quoted-printable.
    if (c == 0 || c >= 0x80 || ++lineLength > kMaxLine) sevenBit = false;
  }
  if (sevenBit) return {"7bit", crlf + "\r\n"};
  return {"quoted-printable", EncodeQuotedPrintable(text) + "\r\n"};
}

bool IsTokenChar(unsigned char c) {
  return c > 32 && c < 127 && std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) == std::string::npos;
}

// Accepts only "type/subtype" made of token characters: in "text/plain; charset=x" the ";" fails
// the check and the file name decides. This also keeps line breaks in the given type from reaching
// FoldedHeader.
std::string AttachmentType(const TMailAttachment& attachment) {
  const std::string& type = attachment.ContentType;
  const auto slash = type.find('/');
  bool valid = slash != std::string::npos && slash > 0 && slash + 1 < type.size();
  for (std::size_t i = 0; valid && i < type.size(); ++i) {
    valid = i == slash || IsTokenChar(static_cast<unsigned char>(type[i]));
  }
  return valid ? type : ContentTypeForFileName(attachment.FileName);
}

// Cuts at either separator, so "C:\docs\a.txt" and "docs/a.txt" both give "a.txt" and the sender's
// folders are not sent along.
std::string BareName(const std::string& fileName) {
  const auto slash = fileName.find_last_of("/\\");
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// filename="..." for a short plain name; RFC 2231 otherwise, in
// continuation segments so no line grows past the limit.
std::string DispositionValue(const std::string& fileName) {
  // "=?" would be read back as an encoded word.
  bool plain = IsAscii(fileName) && fileName.size() <= kNameSegment && fileName.find("=?") == std::string::npos;
  for (const unsigned char c : fileName) plain = plain && c >= 32 && c != 127 && c != '"' && c != '\\';
  if (plain) return "attachment; filename=\"" + fileName + "\"";
  std::vector<std::string> segments(1);
  for (const unsigned char c : fileName) {
    std::string piece;
    if (std::isalnum(c) || std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
      piece = std::string(1, static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      piece = escaped;
    }
    // A piece is added whole, so a three-character escape never straddles two segments.
    if (segments.back().size() + piece.size() > kNameSegment) segments.emplace_back();
    segments.back() += piece;
  }
  if (segments.size() == 1) return "attachment; filename*=utf-8''" + segments[0];
  std::string value = "attachment";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Only segment 0 names the charset: "; filename*0*=utf-8''...; filename*1*=...". The blank
    // after each ";" lets FoldedHeader break there.
    value += "; filename*" + std::to_string(i) + "*=" + (i == 0 ? "utf-8''" : "") + segments[i];
  }
  return value;
}

// Text sent as 7bit could hold the boundary by chance, so it is searched. The attachments' base64
// needs no search, as its alphabet has no "_".
std::string NewBoundary(const std::string& text) {
  std::string boundary;
  do {
    boundary = "=_Belvane_" + RandomHex(24);
  } while (text.find(boundary) != std::string::npos);
  return boundary;
}

}  // namespace

std::string FormatMailDate(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  // tm_gmtoff is in seconds: -12600 gives -210 minutes, and 210 splits into 3 and 30 for "-0330".
  // The sign is printed apart, because an offset of -30 minutes has 0 hours and would lose it.
  const long offsetMinutes = local.tm_gmtoff / 60;
  const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday], local.tm_mday,
                kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
  return text;
}

TWrittenMessage TMimeWriter::Write(const TMailMessage& message) const {
  std::vector<THeader> headers;
  auto add = [&](const std::string& name, const std::string& value) {
    headers.push_back({name, FoldedHeader(name, value)});
  };
  add("Date", message.Date.empty() ? FormatMailDate(std::time(nullptr)) : OneLine(message.Date));
  add("From", AddressValue(message.From));
  if (!message.To.empty()) add("To", AddressListValue(message.To));
  if (!message.Cc.empty()) add("Cc", AddressListValue(message.Cc));
  if (!message.Bcc.empty()) add("Bcc", AddressListValue(message.Bcc));
  add("Subject", UnstructuredValue(OneLine(message.Subject)));
  add("Message-ID", message.MessageId.empty() ? NewMessageId(message.From) : OneLine(message.MessageId));
  add("MIME-Version", "1.0");
  add("X-Priority", PriorityValue(message.Priority));
  if (message.ReturnReceipt) add("Disposition-Notification-To", AddressValue(message.From));

  const TBodyText text = EncodeText(message.Text);
  std::string body;
  if (message.Attachments.empty()) {
    add("Content-Type", "text/plain; charset=utf-8");
    add("Content-Transfer-Encoding", text.Encoding);
    body = text.Body;
  } else {
    const std::string boundary = NewBoundary(text.Body);
    add("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
    body = "This is a multi-part message in MIME format.\r\n";
    // By MIME rules the CRLF before a boundary belongs to the boundary, so it adds nothing to the
    // part above it.
    body += "\r\n--" + boundary + "\r\n";
    body += FoldedHeader("Content-Type", "text/plain; charset=utf-8");
    body += FoldedHeader("Content-Transfer-Encoding", text.Encoding);
    body += "\r\n" + text.Body;
    for (const auto& attachment : message.Attachments) {
      body += "\r\n--" + boundary + "\r\n";
      body += FoldedHeader("Content-Type", AttachmentType(attachment));
      body += FoldedHeader("Content-Transfer-Encoding", "base64");
      body += FoldedHeader("Content-Disposition", DispositionValue(BareName(attachment.FileName)));
      body += "\r\n" + EncodeBase64Lines(attachment.Bytes);
    }
    body += "\r\n--" + boundary + "--\r\n";
  }

  TWrittenMessage written;
  for (const auto& header : headers) {
    written.Logged += header.Lines;
    // Compares with the name given to add above; the two spellings must stay the same, or the
    // blind copies would go out to every recipient.
    if (header.Name != "Bcc") written.Transmitted += header.Lines;
  }
  written.Logged += "\r\n" + body;
  written.Transmitted += "\r\n" + body;
  return written;
}

}  // namespace belvane

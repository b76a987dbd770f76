/*
 * Turns the raw bytes of a message into a TMailMessage. Parse splits off the header section and
 * fills the fields from it, then TPartWalker descends through the multiparts, splitting each part
 * by the same SplitEntity, and stores the leaves as text or attachments. Bodies stay views into
 * the caller's bytes until a leaf is decoded, so those bytes must live until Parse returns; the
 * message itself holds copies.
 */
#include "app/mail/MimeParser.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/mail/AddressList.h"
#include "app/mail/Charsets.h"
#include "app/mail/HeaderWords.h"
#include "app/mail/MailText.h"
#include "app/mail/TransferEncodings.h"

namespace belvane {
namespace {

// Deeper nesting than any mail program writes; it bounds the recursion a
// hostile message could ask for.
constexpr int kMaxDepth = 16;
// RFC 2231 continuations beyond this are ignored.
constexpr int kMaxSegments = 1000;

// Body points into the message's bytes and must not outlive them; the headers are copies in the
// order read.
struct TEntity {
  std::vector<std::pair<std::string, std::string>> Headers;  // lower-case name, unfolded value
  std::string_view Body;

  // The first header of a name wins, and a missing one reads as empty. The name must be given in
  // lower case.
  std::string Header(const std::string& name) const {
    for (const auto& header : Headers) {
      if (header.first == name) return header.second;
    }
    return {};
  }
  bool Has(const std::string& name) const {
    return std::any_of(Headers.begin(), Headers.end(), [&](const auto& h) { return h.first == name; });
  }
};

// The header section ends at the first empty line; a line starting with a
// blank continues the one before it.
TEntity SplitEntity(std::string_view bytes) {
  TEntity entity;
  std::size_t pos = 0;
  // True only once a header has been stored, so a continuation line finds one to extend. A line
  // without a name sets it back to false, and the continuations of that line are dropped with it.
  bool inHeader = false;
  while (pos < bytes.size()) {
    auto lineEnd = bytes.find('\n', pos);
    const std::size_t next = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
    if (lineEnd == std::string_view::npos) lineEnd = bytes.size();
    std::string_view line = bytes.substr(pos, lineEnd - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      entity.Body = bytes.substr(next);
      return entity;
    }
    pos = next;
    if ((line.front() == ' ' || line.front() == '\t') && inHeader) {
      // The line break is gone but the leading blank stays, so "a" continued by " b" reads "a b".
      entity.Headers.back().second += line;
      continue;
    }
    const auto colon = line.find(':');
    inHeader = colon != std::string_view::npos && colon > 0;
    if (!inHeader) continue;
    entity.Headers.emplace_back(LowerAscii(TrimBlanks(line.substr(0, colon))), std::string(line.substr(colon + 1)));
  }
  // Without an empty line there is no body, only headers.
  entity.Body = bytes.substr(bytes.size());
  return entity;
}

// Gives bytes in the parameter's own charset: "%C3%A9" becomes the two bytes C3 A9. A "%" without
// two hex digits after it stays, as in "50%".
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A structured value like "multipart/mixed; boundary=\"b\"": the lower-case
// first item and the parameters, decoded to UTF-8.
struct TStructuredValue {
  std::string Value;
  std::map<std::string, std::string> Parameters;

  std::string Parameter(const std::string& name) const {
    const auto found = Parameters.find(name);
    return found == Parameters.end() ? std::string() : found->second;
  }
};

// Splits at semicolons outside quotes, so filename="a;b.pdf" stays one item. The quotes are left
// for ParseStructured to strip, while the backslash of an escaped character is dropped here. There
// is at least one item, even for an empty value.
std::vector<std::string> SplitParameters(const std::string& raw) {
  std::vector<std::string> items(1);
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (quoted && c == '\\' && i + 1 < raw.size()) {
      items.back() += raw[++i];
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      items.back() += c;
    } else if (c == ';' && !quoted) {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  return items;
}

// Extended marks a segment whose name ended in "*": its text is percent-encoded and may start with
// a charset.
struct TSegment {
  bool Extended = false;
  std::string Text;
};

// Joins the RFC 2231 segments of each parameter. From filename*0*=UTF-8''na%C3%AF and
// filename*1=ve.txt the first segment gives the charset UTF-8 and the bytes of "naï", the second
// adds "ve.txt", and the parameter filename becomes "naïve.txt".
TStructuredValue ParseStructured(const std::string& raw) {
  TStructuredValue result;
  const auto items = SplitParameters(raw);
  result.Value = LowerAscii(TrimBlanks(items[0]));
  // Name, then segment number: the inner map puts segments in order however the header lists them.
  std::map<std::string, std::map<int, TSegment>> pieces;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const auto equals = items[i].find('=');
    if (equals == std::string::npos) continue;
    std::string name = LowerAscii(TrimBlanks(items[i].substr(0, equals)));
    std::string value = TrimBlanks(items[i].substr(equals + 1));
    const bool wasQuoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (wasQuoted) value = value.substr(1, value.size() - 2);
    TSegment segment;
    segment.Text = value;
    // This star is removed first, so that "filename*1*" becomes "filename*1" and only digits
    // follow the star that remains.
    if (!name.empty() && name.back() == '*') {
      segment.Extended = true;
      name.pop_back();
    }
    int index = 0;
    const auto star = name.find('*');
    if (star != std::string::npos) {
      const std::string digits = name.substr(star + 1);
      // At most four digits keep std::stoi within range, so it cannot throw.
      if (digits.empty() || digits.size() > 4 ||
          !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
        continue;
      }
      index = std::stoi(digits);
      if (index >= kMaxSegments) continue;
      name = name.substr(0, star);
    }
    // A repeated number is ignored; the first segment that has it stays.
    pieces[name].emplace(index, std::move(segment));
  }
  for (auto& [name, segments] : pieces) {
    std::string charset;
    std::string bytes;
    bool anyExtended = false;
    // Counting starts at the lowest number present, so segments numbered from 1 are read as well.
    int expected = segments.begin()->first;
    for (auto& [index, segment] : segments) {
      if (index != expected++) break;  // a gap: the rest is lost
      std::string text = segment.Text;
      if (segment.Extended) {
        anyExtended = true;
        // The charset and language prefix stands only at the start of the value; an apostrophe in
        // a later segment is text.
        if (index == 0 || segments.size() == 1) {
          const auto first = text.find('\'');
          const auto second = first == std::string::npos ? std::string::npos : text.find('\'', first + 1);
          // Without both apostrophes the text is kept whole and the charset stays empty, which
          // leaves the choice to CharsetToUtf8.
          if (second != std::string::npos) {
            charset = text.substr(0, first);
            text = text.substr(second + 1);
          }
        }
        bytes += PercentDecoded(text);
      } else {
        bytes += text;
      }
    }
    // Converted only after joining, because a character's bytes may be spread over two segments.
    // Plain parameters may hold encoded words instead.
    result.Parameters[name] = anyExtended ? CharsetToUtf8(bytes, charset) : DecodeHeaderText(bytes);
  }
  return result;
}

std::string DecodedBody(const TEntity& entity) {
  const std::string encoding = LowerAscii(TrimBlanks(entity.Header("content-transfer-encoding")));
  if (encoding == "base64") return DecodeBase64(entity.Body);
  if (encoding == "quoted-printable") return DecodeQuotedPrintable(entity.Body);
  // Bodies marked 7bit, 8bit or binary, and those with no or an unknown encoding, are taken as
  // they stand.
  return std::string(entity.Body);
}

// The parts of a multipart body between its delimiter lines; the line
// break before a delimiter belongs to the delimiter. An unclosed last part
// runs to the end.
std::vector<std::string_view> SplitMultipart(std::string_view body, const std::string& boundary) {
  std::vector<std::string_view> parts;
  const std::string delimiter = "--" + boundary;
  std::size_t partStart = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < body.size()) {
    auto lineEnd = body.find('\n', pos);
    const std::size_t next = lineEnd == std::string_view::npos ? body.size() : lineEnd + 1;
    if (lineEnd == std::string_view::npos) lineEnd = body.size();
    const std::string_view line = body.substr(pos, lineEnd - pos);
    if (line.compare(0, delimiter.size(), delimiter) == 0) {
      const std::string rest = TrimBlanks(line.substr(delimiter.size()));
      const bool closing = rest.rfind("--", 0) == 0;
      // Anything else after the delimiter means a longer boundary: with boundary "b", the line
      // "--b2" leaves "2" and is ordinary content.
      if (rest.empty() || closing) {
        // Text before the first delimiter belongs to no part and is skipped.
        if (partStart != std::string_view::npos) {
          std::size_t end = pos;
          // The comparison with partStart keeps the end from moving before the start when two
          // delimiter lines follow each other.
          if (end > partStart && body[end - 1] == '\n') --end;
          if (end > partStart && body[end - 1] == '\r') --end;
          parts.push_back(body.substr(partStart, end - partStart));
        }
        // What follows the closing delimiter is ignored.
        if (closing) return parts;
        partStart = next;
      }
    }
    pos = next;
  }
  if (partStart != std::string_view::npos && partStart <= body.size()) parts.push_back(body.substr(partStart));
  return parts;
}

// Cuts at both kinds of slash, since the sender's system may use either: "../x/a.pdf" gives
// "a.pdf", while "docs/" leaves nothing and becomes "attachment".
std::string SafeFileName(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  std::string bare = slash == std::string::npos ? name : name.substr(slash + 1);
  for (auto& c : bare) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
  }
  if (bare.empty() || bare == "." || bare == "..") return "attachment";
  return bare;
}

// One break at the end belongs to the body's last line, not to the text.
std::string MessageText(const std::string& utf8) {
  std::string text;
  text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      // CRLF and a lone CR each become one "\n".
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      text += '\n';
    } else {
      text += utf8[i];
    }
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Holds the state of one walk, so each message needs a walker of its own. It writes into the
// message given, which must outlive it.
class TPartWalker {
 public:
  explicit TPartWalker(TMailMessage& message) : FMessage(message) {}

  // Visits the parts depth first in message order, which is also the order of the attachments. A
  // multipart stores nothing itself.
  void Walk(const TEntity& entity, int depth) {
    TStructuredValue type = ParseStructured(entity.Header("content-type"));
    // A missing or malformed type counts as plain text, the MIME default.
    if (type.Value.empty() || type.Value.find('/') == std::string::npos) type.Value = "text/plain";
    const std::string boundary = type.Parameter("boundary");
    if (type.Value.rfind("multipart/", 0) == 0) {
      if (!boundary.empty()) {
        // A multipart this deep is left out with all it holds; the message itself is depth 0.
        if (depth >= kMaxDepth) return;
        for (const auto part : SplitMultipart(entity.Body, boundary)) Walk(SplitEntity(part), depth + 1);
        return;
      }
      // Without a boundary its parts cannot be found: the body is all there is.
      type.Value = "text/plain";
    }
    const TStructuredValue disposition = ParseStructured(entity.Header("content-disposition"));
    std::string name = disposition.Parameter("filename");
    // Some writers give the name only in Content-Type.
    if (name.empty()) name = type.Parameter("name");
    const bool isText = type.Value.rfind("text/", 0) == 0;
    // A name alone makes even a text part an attachment. An unnamed text part that is not the
    // first plain one, such as an HTML alternative, becomes neither text nor attachment.
    const bool attachment = disposition.Value == "attachment" || !name.empty() || !isText;
    if (attachment) {
      FMessage.Attachments.push_back({SafeFileName(name), type.Value, DecodedBody(entity)});
    } else if (type.Value == "text/plain" && !FTextTaken) {
      // A flag rather than a test for empty text, so that an empty first part still counts as the
      // message's text.
      FTextTaken = true;
      // The transfer encoding is undone before the charset, which describes the decoded bytes.
      FMessage.Text = MessageText(CharsetToUtf8(DecodedBody(entity), type.Parameter("charset")));
    }
  }

 private:
  TMailMessage& FMessage;
  bool FTextTaken = false;
};

// Each address decoded; a display name whose decoded form holds a
// separator is quoted, so the list still splits the same way.
std::vector<std::string> AddressesOf(const std::string& raw) {
  std::vector<std::string> addresses;
  for (const auto& address : SplitAddressList(raw)) {
    std::string decoded = TrimBlanks(DecodeHeaderText(address));
    const auto open = decoded.rfind('<');
    // Decoding has brought out a separator if the address no longer splits into exactly one.
    if (open != std::string::npos && SplitAddressList(decoded).size() != 1) {
      std::string display = TrimBlanks(decoded.substr(0, open));
      // Quotes already around the name are removed, as new ones are added below.
      if (display.size() >= 2 && display.front() == '"' && display.back() == '"') {
        display = display.substr(1, display.size() - 2);
      }
      std::string quoted;
      for (const char c : display) {
        // Escaped so that SplitAddressList does not take them for the end of the quoted name.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      decoded = "\"" + quoted + "\" " + decoded.substr(open);
    }
    if (!decoded.empty()) addresses.push_back(decoded);
  }
  return addresses;
}

TMailPriority PriorityOf(const std::string& raw) {
  const std::string value = TrimBlanks(raw);
  // Only the first character counts, so "1 (Highest)" reads as 1. The range check keeps the cast
  // within the enum's values.
  if (!value.empty() && value[0] >= '1' && value[0] <= '5') return static_cast<TMailPriority>(value[0] - '0');
  return TMailPriority::Normal;
}

}  // namespace

TMailMessage TMimeParser::Parse(std::string_view bytes) const {
  const TEntity entity = SplitEntity(bytes);
  TMailMessage message;
  const auto from = AddressesOf(entity.Header("from"));
  // Of several senders the first is kept.
  if (!from.empty()) message.From = from.front();
  message.To = AddressesOf(entity.Header("to"));
  message.Cc = AddressesOf(entity.Header("cc"));
  message.Bcc = AddressesOf(entity.Header("bcc"));
  message.Subject = TrimBlanks(DecodeHeaderText(entity.Header("subject")));
  // Date and message id are ASCII syntax, so they are trimmed but not decoded as header text.
  message.Date = TrimBlanks(entity.Header("date"));
  message.MessageId = TrimBlanks(entity.Header("message-id"));
  message.Priority = PriorityOf(entity.Header("x-priority"));
  // Whether a receipt is asked for is kept, not the address it should go to.
  message.ReturnReceipt = !TrimBlanks(entity.Header("disposition-notification-to")).empty();
  TPartWalker walker(message);
  // The whole message is walked as the outermost part, so one without multiparts takes the same
  // path.
  walker.Walk(entity, 0);
  return message;
}

}  // namespace belvane

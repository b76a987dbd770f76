/*
 * Converts bytes to and from base64 and quoted-printable text, with no state kept between calls.
 * EncodeBase64Lines only cuts the output of EncodeBase64 into lines. The decoders rely on lookups
 * that return -1 for a foreign character, which base64 then skips and quoted-printable leaves as
 * it stands.
 */
#include "app/mail/TransferEncodings.h"

namespace belvane {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kMaxEncodedLine = 76;

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Three bytes become four 6-bit indexes: "Man" gives "TWFu". The casts to unsigned char matter,
  // as a negative char would set bits above its own byte.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left over gives two characters and "==", two give three and "=": "M" is 77, whose
  // bits make the indexes 19 and 16, hence "TQ==".
  if (rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string EncodeBase64Lines(std::string_view bytes) {
  const std::string flat = EncodeBase64(bytes);
  std::string out;
  out.reserve(flat.size() + flat.size() / kMaxEncodedLine * 2 + 2);
  // 76 is a multiple of 4, so a full line holds 57 whole bytes and no group is split. Empty input
  // gives no line at all.
  for (std::size_t i = 0; i < flat.size(); i += kMaxEncodedLine) {
    out.append(flat, i, kMaxEncodedLine);
    out += "\r\n";
  }
  return out;
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  for (const unsigned char c : text) {
    if (c == '=') break;
    const int value = Base64Value(c);
    if (value < 0) continue;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    // At most 6 bits wait between characters; older ones shift out at the top of buffer. For
    // "TQ==", 19 and 16 make 1232 with 12 bits; 1232 >> 4 is 77, "M", and the 4 bits left are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  std::size_t lineLength = 0;
  // Pieces are one character or a whole "=XX", so a soft break never cuts an escape.
  auto emit = [&](const std::string& piece) {
    // Keep room for the "=" of a soft break.
    if (lineLength + piece.size() > kMaxEncodedLine - 1) {
      out += "=\r\n";
      lineLength = 0;
    }
    out += piece;
    lineLength += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
      lineLength = 0;
      continue;
    }
    const bool atLineEnd = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
    // A blank at a line's end would be stripped in transit; a dot first on
    // a line is left to the SMTP layer's dot-stuffing.
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
    if (literal) {
      emit(std::string(1, static_cast<char>(c)));
    } else {
      emit(std::string{'=', kHexDigits[c >> 4], kHexDigits[c & 15]});
    }
  }
  return out;
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '=') {
      out += c;
      continue;
    }
    // A soft break: "=" then optional blanks then the line end.
    std::size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < text.size() && (text[j] == '\r' || text[j] == '\n')) {
      if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
      // Leaves i on the last character of the line end; the loop then steps past it.
      i = j;
      continue;
    }
    if (j == text.size()) {
      i = j - 1;
      continue;
    }
    // i has not moved, so blanks passed over by j are still copied later. "=3D" gives 3 * 16 + 13
    // = 61, "="; for "=4" at the end low is -1, so the "=" is kept and the "4" follows as text.
    const int high = i + 1 < text.size() ? HexValue(static_cast<unsigned char>(text[i + 1])) : -1;
    const int low = i + 2 < text.size() ? HexValue(static_cast<unsigned char>(text[i + 2])) : -1;
    if (high >= 0 && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace belvane

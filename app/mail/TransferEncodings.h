// The MIME content transfer encodings: base64 and quoted-printable. The
// encoders write CRLF line ends and lines of at most 76 characters; the
// decoders read anything and skip what does not belong, since a received
// message may be damaged.
#pragma once

#include <string>
#include <string_view>

namespace belvane {

// Lines of 76 characters, each ended by CRLF (the last one too).
std::string EncodeBase64Lines(std::string_view bytes);
// One run without line breaks, for encoded words.
std::string EncodeBase64(std::string_view bytes);
// Characters outside the alphabet are skipped; decoding stops at the first
// padding "=", and a dangling last character is dropped.
std::string DecodeBase64(std::string_view text);

// Text whose line breaks ("\r\n", "\n" or a lone "\r") become CRLF hard
// breaks; long lines get soft breaks. Ends without a final line break
// unless the text ends with one.
std::string EncodeQuotedPrintable(std::string_view text);
// Soft breaks vanish; a malformed "=" escape stays as it stands. Line ends
// come out as they came in.
std::string DecodeQuotedPrintable(std::string_view text);

}  // namespace belvane

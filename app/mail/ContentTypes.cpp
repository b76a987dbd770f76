/*
 * Looks up a content type by the text after the last dot of a file name, in a fixed table searched
 * from the top.
 */
#include "app/mail/ContentTypes.h"

#include <string_view>

#include "app/mail/MailText.h"

namespace belvane {
namespace {

struct TExtensionType {
  std::string_view Extension;
  std::string_view ContentType;
};

// Extensions stand here in lower case and without the dot, because the lookup lowers the name's
// extension and then compares exactly.
constexpr TExtensionType kTypes[] = {
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"csv", "text/csv"},
    {"rtf", "application/rtf"},
    {"xml", "application/xml"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"zip", "application/zip"},
};

}  // namespace

std::string ContentTypeForFileName(const std::string& fileName) {
  const auto slash = fileName.find_last_of("/\\");
  // The path goes first, so a dot in a folder name is not taken for an extension: "a.b/readme" has
  // none.
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A name ending in its dot, such as "scan.", has no extension either. For "a.tar.gz" only "gz"
  // is looked up, which the table lacks.
  if (dot != std::string::npos && dot + 1 < name.size()) {
    const std::string extension = LowerAscii(name.substr(dot + 1));
    for (const auto& entry : kTypes) {
      if (entry.Extension == extension) return std::string(entry.ContentType);
    }
  }
  return "application/octet-stream";
}

}  // namespace belvane

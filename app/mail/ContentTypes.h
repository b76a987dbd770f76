// The content type an attachment is sent with, taken from its file name.
#pragma once

#include <string>

namespace belvane {

// By the extension, in any case; "application/octet-stream" for an unknown
// or missing one.
std::string ContentTypeForFileName(const std::string& fileName);

}  // namespace belvane

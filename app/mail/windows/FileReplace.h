// Whole files the e-mail windows write (a saved attachment, a saved
// message, the signature): written beside the target under a temporary
// name and renamed over it, so a failed write leaves the old file intact.
#pragma once

#include <optional>
#include <string>

namespace belvane {

// Raises EReportError naming the file and the reason when it cannot be
// written; the file then stays as it was.
void WriteFileReplacing(const std::string& fileName, const std::string& bytes);

// The file's bytes; nothing when it does not exist. Raises EMailError when
// it exists but cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& fileName);

}  // namespace belvane

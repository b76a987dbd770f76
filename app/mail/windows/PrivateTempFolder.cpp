#include "app/mail/windows/PrivateTempFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/mail/MailError.h"
#include "engine/base/OSFiles.h"

namespace belvane {

TPrivateTempFolder::TPrivateTempFolder() {
  std::string pattern = tarn::GetTempDirectory() + "belvane-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw EMailError("Cannot create a folder in \"" + tarn::GetTempDirectory() + "\": " + std::strerror(errno));
  FPath = pattern + "/";
}

TPrivateTempFolder::~TPrivateTempFolder() {
  // Nothing may escape a destructor; what cannot be removed stays in a
  // folder only this user can read.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

}  // namespace belvane

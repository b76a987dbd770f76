#include "app/shell/MachineIdentity.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace belvane {
namespace {

std::string LoginName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr)
    return found->pw_name;
  // A user the user database does not know (a container's bare uid) may
  // still be named by the session.
  for (const char* variable : {"LOGNAME", "USER"})
    if (const char* value = getenv(variable); value != nullptr) return value;
  return {};
}

std::string HostName() {
  // gethostname need not terminate a name that fills the buffer.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

TMachineIdentity ReadMachineIdentity() { return {LoginName(), HostName()}; }

}  // namespace belvane

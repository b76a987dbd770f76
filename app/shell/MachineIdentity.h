// Who runs the program and on which machine: the names a window's placement
// section can carry, so that users or machines sharing one placement file
// keep placements of their own.
#pragma once

#include <string>

namespace belvane {

struct TMachineIdentity {
  std::string UserName;     // the login name
  std::string MachineName;  // the host name
};

// This process's login name (from the user database, else $LOGNAME or
// $USER) and the machine's host name; a name that cannot be read is empty.
TMachineIdentity ReadMachineIdentity();

}  // namespace belvane

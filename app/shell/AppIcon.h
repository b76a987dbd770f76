// The program's picture, for the windows' captions and the tray.
#pragma once

#include <QIcon>

namespace belvane {

// Drawn in code, so the program needs no picture files at run time.
QIcon AppIcon();

}  // namespace belvane

// The program's picture, for the windows' captions and the tray.
#pragma once

#include <QIcon>

namespace belvane {

// Drawn in code, so the program needs no picture files at run time, and
// only at the sizes asked for, when they are asked for.
QIcon AppIcon();

}  // namespace belvane

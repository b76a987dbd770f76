// The program's window font: Tahoma 9 pt. Tahoma lies outside fontconfig's
// folders, so the program adds its files itself at start.
#pragma once

#include <QString>

namespace belvane {

// Where the Tahoma files are looked for.
inline constexpr const char* TahomaFolder = "/usr/share/wine/fonts/";

// Adds tahoma.ttf and tahomabd.ttf from Folder and makes Tahoma 9 pt the
// application's font. True when Tahoma is in use; when its files are
// missing, Qt's default font stays and the result is false.
bool InstallAppFonts(const QString& folder = TahomaFolder);

}  // namespace belvane

// Lets GoogleTest print a QString as its text, so a failed comparison of
// texts read back from an export shows the texts instead of their bytes.
#pragma once

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

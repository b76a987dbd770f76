// The engine's number, date, time and currency formats, taken from the
// user's locale once at start. The C and POSIX locales give United States
// English with negative amounts written "-$1,234.56".
#pragma once

#include <QLocale>

#include "engine/base/FormatSettings.h"

namespace belvane {

// The format settings Locale implies.
tarn::TFormatSettings FormatsFromLocale(const QLocale& locale);

// Puts the system locale's formats into the engine's settings.
void ApplySystemFormats();

}  // namespace belvane

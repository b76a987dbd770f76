// The minimum, maximum and default texts of older table formats were
// written in the table locale's own date, time and number forms; the
// current format keeps them as canonical SQL texts.
#pragma once

#include <string>

#include "engine/base/FormatSettings.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

// The current form of an older constraint text of a field of type, read
// with the table locale's settings. "DATE", "TIME" and "NOW" (any case)
// become CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP where the type
// holds them; a valid date, time, timestamp, float or money text becomes
// its SQL text. An empty text, a text of any other type and a text that is
// not valid for its type come back unchanged.
std::string ConvertLegacyConstraintText(const std::string& text, TEngineDataType type,
                                        const TFormatSettings& settings);

}  // namespace tarn

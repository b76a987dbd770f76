#include "app/shell/LocaleFormats.h"

namespace belvane {

tarn::TFormatSettings FormatsFromLocale(const QLocale& locale) {
  (void)locale;
  tarn::TFormatSettings settings = tarn::TFormatSettings::UsEnglish();
  settings.NegCurrFormat = 1;
  return settings;
}

void ApplySystemFormats() { tarn::GetFormatSettings() = FormatsFromLocale(QLocale::system()); }

}  // namespace belvane

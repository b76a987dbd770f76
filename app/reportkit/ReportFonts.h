// The faces reports are printed with. Reports name Tahoma and Arial; Arial
// is printed as Liberation Sans, which has its metrics. Tahoma lies outside
// fontconfig's folders, so it is added from its files when Qt does not know
// it yet. A face that cannot be found is an error, never a silent fallback:
// a substitute face would measure differently and break lines and pages
// somewhere else than the user saw them.
#pragma once

#include <QFont>
#include <QString>

#include "app/reportkit/PageModel.h"

namespace belvane {

class TReportFonts {
 public:
  // Where the Tahoma files are looked for when Qt lacks the face.
  static constexpr const char* kTahomaFolder = "/usr/share/wine/fonts/";

  // Makes sure every face a report may name is available; raises
  // EReportError naming the face that is not.
  explicit TReportFonts(const QString& tahomaFolder = kTahomaFolder);

  // The face on this machine for a family a report names; raises
  // EReportError for a family reports do not use.
  static QString FaceOf(const QString& reportFamily);
};

// The font a text command is measured and painted with: SizeTenths * 10
// pixels, i.e. the size in units, so metrics taken at that size are units.
// No hinting, no kerning, no ligatures, outlines only: the metrics are the
// design metrics and do not depend on the device a page is later painted
// on, and every letter is its own glyph, so exported text reads as typed.
QFont MakeQFont(const TFontStyle& style);

}  // namespace belvane

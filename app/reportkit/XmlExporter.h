// Writes a report as XML, UTF-8, declared: the page commands as elements,
// positions and sizes in units of 1/7200 inch, so another program can read
// the printout's texts and where they sat.
//
//   <report title="...">
//     <page number="1" width="61200" height="79200">
//       <fill x y width height colour="#C0C0C0"/>
//       <line x1 y1 x2 y2 width/>
//       <image x y width height>PNG file as base64</image>
//       <text x y width height font size bold align rotation band line>...</text>
//
// `size` is in points, `band` the band instance and `line` the line within
// it. Characters XML 1.0 cannot hold (controls other than tab, line feed and
// carriage return, unpaired surrogates) are written as U+FFFD, so one odd
// byte in a customer's note never makes the whole file unreadable.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "app/reportkit/ReportExporter.h"

namespace belvane {

class TXmlExporter : public TReportExporter {
 public:
  void Export(const TReportPages& pages, const QString& fileName) override;
};

// Text as XML 1.0 character data, or as an attribute value when Attribute
// is set (there tab and line breaks are kept as character references, which
// attribute normalisation would otherwise turn into blanks).
QString XmlEscaped(const QString& text, bool attribute);

// A picture as the bytes of a PNG file, the form the markup exports embed
// pictures in; raises EReportError when it cannot be encoded.
QByteArray PngBytes(const QImage& image);

}  // namespace belvane

/*
 * Joins the parts of an address into the lines a report prints, passing over blank name and
 * address lines.
 */
#include "app/reports/AddressBlock.h"

namespace belvane {
QString CityLine(const TAddress& address, TCityLineForm form) {
  const QString separator = form == TCityLineForm::CommaAfterCity ? QStringLiteral(", ") : QStringLiteral(" , ");
  return address.City + separator + address.State + u' ' + address.Zip;
}

QStringList AddressLines(const TAddress& address, TCityLineForm form) {
  QStringList lines;
  for (const QString* line : {&address.Name, &address.Address})
    if (!line->trimmed().isEmpty()) lines << *line;
  lines << CityLine(address, form);
  return lines;
}

}  // namespace belvane

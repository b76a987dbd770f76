// The address lines the reports print for a customer or the seller: the
// name, the address and the city line. The name and address lines are left
// out when they come out blank, so a block without them starts with what
// there is; the city line always prints, even with city, state and zip all
// empty, so every block keeps its last line where the layout expects it.
#pragma once

#include <QString>
#include <QStringList>

namespace belvane {

// How a template joins city and state: "City, ST 12345" on labels and
// envelopes, "City , ST 12345" on the invoice, the detail report and the
// letter.
enum class TCityLineForm { CommaAfterCity, BlankCommaBlank };

struct TAddress {
  QString Name;  // a customer's "First Last", the seller's name
  QString Address;
  QString City;
  QString State;
  QString Zip;
};

// City, the separator, State, a blank and Zip, empty parts included: with
// all three empty the line is the separator and a blank.
QString CityLine(const TAddress& address, TCityLineForm form);

// Name, Address (each only when not blank) and the city line.
QStringList AddressLines(const TAddress& address, TCityLineForm form);

}  // namespace belvane

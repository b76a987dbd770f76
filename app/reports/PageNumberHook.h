// The page number print hook of the one-customer documents (invoice,
// customer detail, letter): the first page is the letterhead and carries
// no number, so "1" prints as nothing and every later page its number.
#pragma once

#include <QString>

namespace belvane {

void BlankFirstPageNumber(QString& text);

}  // namespace belvane

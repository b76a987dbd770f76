/*
 * Empties the text only when it is exactly "1", so "10" still prints.
 */
#include "app/reports/PageNumberHook.h"

namespace belvane {

void BlankFirstPageNumber(QString& text) {
  if (text == u"1") text.clear();
}

}  // namespace belvane

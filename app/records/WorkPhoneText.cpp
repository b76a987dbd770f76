/*
 * Joins a phone number and its extension into one display line; a blank pair gives empty text.
 */
#include "app/records/WorkPhoneText.h"

namespace belvane {

std::string WorkPhExtText(const std::string& workPhone, const std::string& extension) {
  const std::string both = workPhone + extension;
  if (both.find_first_not_of(' ') == std::string::npos) return {};
  if (extension.empty()) return workPhone;
  return workPhone + " Ext. " + extension;
}

}  // namespace belvane

/*
 * Builds the text of a conversion failure in one left-to-right pass over the format and throws it
 * as EConvertError; inserted arguments are not scanned again, so a "%s" inside the user's own text
 * stays as typed.
 */
#include "engine/base/ConvertError.h"

namespace tarn {

std::string FormatConvertMessage(const std::string& format, std::initializer_list<std::string> args) {
  std::string result;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        if (next != args.end()) result += *next++;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        result += '%';
        ++i;
        continue;
      }
    }
    result += format[i];
  }
  return result;
}

void RaiseConvertError(const std::string& format, std::initializer_list<std::string> args) {
  throw EConvertError(FormatConvertMessage(format, args));
}

}  // namespace tarn

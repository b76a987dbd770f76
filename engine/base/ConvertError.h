// The conversion error: raised when a text does not read as the value asked
// for (a date, a time, a number, a boolean). It is not an engine error; the
// callers that must report through the engine catch it and decide.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace tarn {

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Messages of the text readers; "%s" is the whole text that was given.
namespace convmsg {
inline constexpr const char* InvalidDate = "'%s' is not a valid date";
inline constexpr const char* InvalidTime = "'%s' is not a valid time";
inline constexpr const char* InvalidDateTime = "'%s' is not a valid date and time";
inline constexpr const char* InvalidBoolean = "'%s' is not a valid boolean";
inline constexpr const char* InvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* InvalidBcd = "Invalid BCD value";
inline constexpr const char* BcdOverflow = "BCD overflow";
}  // namespace convmsg

// Fills each "%s" of Format with the next argument ("%%" gives "%"; a "%s"
// without an argument left stays empty) and raises EConvertError.
std::string FormatConvertMessage(const std::string& format, std::initializer_list<std::string> args);
[[noreturn]] void RaiseConvertError(const std::string& format, std::initializer_list<std::string> args = {});

}  // namespace tarn

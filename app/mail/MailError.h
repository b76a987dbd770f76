// The mail library's one exception. Its message is meant for the user's
// error box as it stands (UTF-8): it says what failed and the server's or
// the transport's reason.
#pragma once

#include <stdexcept>
#include <string>

namespace belvane {

class EMailError : public std::runtime_error {
 public:
  explicit EMailError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace belvane

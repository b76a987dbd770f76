// A picture file that cannot be made into the seller's logo; the message
// names the file and what went wrong, for the error box.
#pragma once

#include <stdexcept>
#include <string>

namespace belvane {

class ELogoError : public std::runtime_error {
 public:
  explicit ELogoError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace belvane

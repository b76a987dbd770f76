// The report engine's one exception. Its message is meant for the user's
// error box as it stands: it names the file and the system's reason, or
// what about the page could not be laid out.
#pragma once

#include <QString>
#include <stdexcept>

namespace belvane {

class EReportError : public std::runtime_error {
 public:
  // The message travels as UTF-8, which the error box reads back.
  explicit EReportError(const QString& message);
  QString Message() const;
};

}  // namespace belvane

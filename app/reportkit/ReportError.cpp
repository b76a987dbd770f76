/*
 * Round-trips a QString message through the byte string std::runtime_error stores, as UTF-8.
 */
#include "app/reportkit/ReportError.h"

namespace belvane {

EReportError::EReportError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString EReportError::Message() const { return QString::fromUtf8(what()); }

}  // namespace belvane

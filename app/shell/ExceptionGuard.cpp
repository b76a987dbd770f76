#include "app/shell/ExceptionGuard.h"

#include <QStringDecoder>

#include "app/widgets/Win1252Text.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/Abort.h"

namespace belvane {
namespace {

// Messages are engine bytes: paths inside them are UTF-8, table text is
// Windows-1252. Text that is not valid UTF-8 can only be the latter.
QString MessageText(const std::string& message) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(QByteArrayView(message.data(), static_cast<qsizetype>(message.size())));
  return utf8.hasError() ? ToQString(message) : text;
}

}  // namespace

QString ErrorBoxText(const QString& message) {
  if (message.isEmpty() || message.back() <= QChar(u'.')) return message;
  return message + u'.';
}

TExceptionGuard::TExceptionGuard(TUserPrompts& prompts) : FPrompts(prompts) {
  dataset::SetExceptionHandler([this](std::exception_ptr error) { Show(error); });
}

TExceptionGuard::~TExceptionGuard() { dataset::SetExceptionHandler({}); }

void TExceptionGuard::Show(std::exception_ptr error) {
  if (!error) return;
  QString message;
  try {
    std::rethrow_exception(error);
  } catch (const tarn::EAbort&) {
    return;
  } catch (const std::exception& e) {
    message = MessageText(e.what());
  } catch (...) {
    message = "Unknown error";
  }
  FPrompts.Box(ErrorBoxText(message), TBoxIcon::Error, TBoxButtons::Ok);
}

}  // namespace belvane

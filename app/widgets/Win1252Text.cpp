#include "app/widgets/Win1252Text.h"

#include <unicode/ucnv.h>

#include <QHash>
#include <QStringDecoder>
#include <array>
#include <memory>

#include "engine/base/ConvertError.h"

namespace belvane {
namespace {

struct TConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The code page both ways, built once from ICU's converter.
class TWin1252Table {
 public:
  TWin1252Table() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, TConverterCloser> converter(ucnv_open("windows-1252", &status));
    for (int byte = 0; byte < 256; ++byte) {
      FToChar[byte] = QChar(static_cast<char16_t>(byte));
      if (U_SUCCESS(status)) {
        const char source = static_cast<char>(byte);
        UChar target[4];
        UErrorCode convertStatus = U_ZERO_ERROR;
        ucnv_reset(converter.get());
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &convertStatus);
        const int32_t length = ucnv_toUChars(converter.get(), target, 4, &source, 1, &convertStatus);
        // An undefined byte keeps its own value, so it still round-trips.
        if (U_SUCCESS(convertStatus) && length == 1) FToChar[byte] = QChar(target[0]);
      }
      FToByte.insert(FToChar[byte].unicode(), static_cast<char>(byte));
    }
    if (U_FAILURE(status)) throw tarn::EConvertError("The Windows-1252 converter is not available.");
  }

  QChar ToChar(unsigned char byte) const { return FToChar[byte]; }
  bool ToByte(char16_t character, char& byte) const {
    auto found = FToByte.constFind(character);
    if (found == FToByte.constEnd()) return false;
    byte = *found;
    return true;
  }

 private:
  std::array<QChar, 256> FToChar;
  QHash<char16_t, char> FToByte;
};

const TWin1252Table& Table() {
  static const TWin1252Table table;
  return table;
}

}  // namespace

QString ToQString(const std::string& engineText) {
  const TWin1252Table& table = Table();
  QString text;
  text.reserve(static_cast<qsizetype>(engineText.size()));
  for (char byte : engineText) text.append(table.ToChar(static_cast<unsigned char>(byte)));
  return text;
}

std::string ToEngineText(const QString& text) {
  const TWin1252Table& table = Table();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    char byte = 0;
    if (text[i].unicode() != 0 && table.ToByte(text[i].unicode(), byte)) {
      bytes.push_back(byte);
      continue;
    }
    // Name the whole character, both halves of a surrogate pair; a control
    // character would not show (and NUL would end the message), so it is
    // named by its code.
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString named = length == 1 && !text[i].isPrint()
                              ? QString("U+%1").arg(text[i].unicode(), 4, 16, QChar(u'0')).toUpper()
                              : text.mid(i, length);
    throw tarn::EConvertError("The character \"" + named.toStdString() + "\" cannot be stored in this field.");
  }
  return bytes;
}

QString MessageToQString(const std::string& message) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(QByteArrayView(message.data(), static_cast<qsizetype>(message.size())));
  return utf8.hasError() ? ToQString(message) : text;
}

}  // namespace belvane

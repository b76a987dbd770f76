#include "app/widgets/Win1252Text.h"

#include <QHash>
#include <QStringDecoder>
#include <array>

#include "engine/base/ConvertError.h"

namespace belvane {
namespace {

// The characters of bytes 0x80-0x9F, where the code page departs from Latin-1;
// every other byte is the character of its own value. The five bytes the
// code page leaves undefined keep their own value, so they still round-trip.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The code page both ways, built once. A fixed table rather than a
// converter's: loading a converter's data is a dear step of the program's
// start, and the code page never changes.
class TWin1252Table {
 public:
  TWin1252Table() {
    for (int byte = 0; byte < 256; ++byte) {
      const bool high = byte >= 0x80 && byte < 0xA0;
      FToChar[byte] = QChar(high ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte));
      FToByte.insert(FToChar[byte].unicode(), static_cast<char>(byte));
    }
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

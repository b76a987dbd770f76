/*
 * Checks the conversion between Windows-1252 bytes and QString in both directions. ToQString must
 * accept all 256 byte values, and ToEngineText must give the same bytes back or throw
 * EConvertError. Two tests sweep the whole byte range, one for uniqueness and the round trip, one
 * against ICU; the others pin chosen characters and the error text.
 */
#include "app/widgets/Win1252Text.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <QSet>
#include <memory>
#include <string>

#include "engine/base/ConvertError.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(Win1252Text, EveryByteHasItsOwnCharacterAndComesBack) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  // U+0000 is refused on the way in, so the round trip starts at byte 1.
  const QString text = ToQString(all);
  ASSERT_EQ(text.size(), 256);
  // 256 distinct characters mean that no two bytes share one, so the way back is unambiguous.
  QSet<char16_t> characters;
  for (QChar c : text) characters.insert(c.unicode());
  EXPECT_EQ(characters.size(), 256);
  EXPECT_EQ(ToEngineText(text.mid(1)), all.substr(1));
}

// ICU's converter for the code page is the independent account of every
// byte; the bytes it leaves undefined keep their own value.
TEST(Win1252Text, EveryByteReadsAsIcusCodePageReadsIt) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open("windows-1252", &status), ucnv_close);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  for (int byte = 0; byte < 256; ++byte) {
    const char source = static_cast<char>(byte);
    UChar target[4];
    // ICU calls return at once when handed a failed status, so each byte starts with a fresh one.
    UErrorCode convertStatus = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    // With the STOP callback an undefined byte comes back as an error instead of a substitute
    // character, and the expectation then falls back to the byte's own value.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &convertStatus);
    const int32_t length = ucnv_toUChars(converter.get(), target, 4, &source, 1, &convertStatus);
    const char16_t expected =
        U_SUCCESS(convertStatus) && length == 1 ? static_cast<char16_t>(target[0]) : static_cast<char16_t>(byte);
    EXPECT_EQ(ToQString(std::string(1, source)), QString(QChar(expected))) << byte;
  }
}

TEST(Win1252Text, MapsTheBytesLatin1GetsWrong) {
  struct TCase {
    unsigned char Byte;
    char16_t Character;
  };
  // 0x41, 0xE9 and 0xFF agree with Latin-1, 0x80 to 0x9F is where the two differ, and the last
  // five are the bytes the code page leaves undefined.
  for (const TCase& c : {TCase{0x41, u'A'}, TCase{0x80, u'\u20AC'}, TCase{0x8A, u'\u0160'}, TCase{0x92, u'\u2019'},
                         TCase{0x9F, u'\u0178'}, TCase{0xE9, u'\u00E9'}, TCase{0xFF, u'\u00FF'},
                         TCase{0x81, u'\u0081'}, TCase{0x8D, u'\u008D'}, TCase{0x8F, u'\u008F'},
                         TCase{0x90, u'\u0090'}, TCase{0x9D, u'\u009D'}}) {
    const std::string byte(1, static_cast<char>(c.Byte));
    EXPECT_EQ(ToQString(byte), QString(QChar(c.Character))) << int(c.Byte);
    EXPECT_EQ(ToEngineText(QString(QChar(c.Character))), byte) << int(c.Byte);
  }
  EXPECT_EQ(ToEngineText(QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC")), "Caf\xE9 \x80");
}

TEST(Win1252Text, RefusesWhatTheCodePageCannotHoldNamingTheCharacter) {
  struct TCase {
    QString Text;
    std::string Named;
  };
  // The first character that does not fit is named, a surrogate pair as one character. The NUL and
  // the zero-width space would be invisible in a message, so they appear as code points.
  for (const TCase& c : {TCase{QString::fromUtf8("tea \xE2\x98\x95"), "\xE2\x98\x95"},
                         TCase{QString::fromUtf8("A\xC4\x80"), "\xC4\x80"},
                         TCase{QString::fromUtf8("\xF0\x9F\x98\x80 x"), "\xF0\x9F\x98\x80"},
                         TCase{QString("a") + QChar(u'\0') + "b", "U+0000"}, TCase{QString(QChar(u'\u200B')), "U+200B"}}) {
    try {
      ToEngineText(c.Text);
      ADD_FAILURE() << "accepted " << c.Text.toStdString();
    } catch (const tarn::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "The character \"" + c.Named + "\" cannot be stored in this field.");
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

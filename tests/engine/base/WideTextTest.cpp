/*
 * Checks the conversion between UTF-16 text and the single-byte code page that a locale selects.
 * Text is handed to the encoder as little-endian bytes with a count of units, and comes back from
 * the decoder as a u16string.
 */
#include "engine/base/WideText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Writes the units low byte first whatever the machine's byte order, two bytes for each.
std::vector<std::uint8_t> Units(const std::u16string& text) {
  std::vector<std::uint8_t> bytes(text.size() * WideUnitSize);
  for (std::size_t i = 0; i < text.size(); ++i) WriteU16LE(bytes.data() + i * WideUnitSize, text[i]);
  return bytes;
}

TEST(WideText, EncodesIntoTheCodePageOfTheLocale) {
  struct Case {
    TLocaleId Locale;
    std::u16string Text;
    std::string Bytes;
  };
  const Case cases[] = {
      {0, u"caf\u00e9", "caf\xe9"},                         // Windows-1252
      {0x0419, u"\u0416\u0443\u043a", "\xc6\xf3\xea"},      // Russian: Windows-1251
      {0x0408, u"\u03a9", "\xd9"},                          // Greek: Windows-1253
      {0, u"", ""},
  };
  for (const Case& c : cases) {
    const auto units = Units(c.Text);
    // The length passed is in UTF-16 units, not bytes: 4 for "café", whose buffer holds 8.
    EXPECT_EQ(EncodeLocaleText(c.Locale, units.data(), c.Text.size()), c.Bytes) << std::hex << c.Locale;
    EXPECT_EQ(DecodeLocaleText(c.Locale, c.Bytes), c.Text) << std::hex << c.Locale;
  }
}

TEST(WideText, ACharacterTheCodePageLacksBecomesOneSubstitute) {
  const auto units = Units(u"a\u0416b");
  const std::string bytes = EncodeLocaleText(0, units.data(), 3);
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_EQ(bytes[0], 'a');
  EXPECT_EQ(bytes[2], 'b');
  // 0xC6 is this letter in Windows-1251; finding it here would mean that the wrong code page was
  // used. Which substitute appears is left open.
  EXPECT_NE(static_cast<std::uint8_t>(bytes[1]), 0xC6);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// The text forms of field values in delimited text files: float and BCD
// values with the caller's decimal separator, dates, times and timestamps in
// the caller's formats (a timestamp is the date text, a blank and the time
// text), wide strings in the table's code page, every other type by the
// engine's conversion to and from text. BLOB values have no text form here:
// the export writes them empty and the import stores null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/LocaleText.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

// How ExportTable writes and ImportTable reads a file.
struct TTextTransferOptions {
  // Separates the values of a line. The characters the import tokenizer
  // cannot tell apart from a value or a line end (blank, quotes, CR, LF, NUL
  // and the codes 1, 3 and 4) are refused.
  char Delimiter = ',';
  // The first line names the fields: written by the export; read by the
  // import, which fills its field list from it.
  bool Headers = false;
  char DecimalSeparator = '.';
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
};

// Longest value text the import takes; a longer value is cut to it.
constexpr std::size_t MaxImportValueLength = 512;

class TTextValueConverter {
 public:
  // locale: the table's, whose code page wide strings are written in.
  TTextValueConverter(const TTextTransferOptions& options, TLocaleId locale);

  // The text of value, the field's stored bytes (FieldValueSize of the
  // field); false when the value has no text (a date outside the calendar,
  // a damaged BCD value).
  bool ToText(const TFieldDescriptor& field, const std::uint8_t* value, std::string& text);

  // text in the field's stored form; false when it does not convert. The
  // result stays valid until the next call.
  bool FromText(const TFieldDescriptor& field, const std::string& text);
  const std::uint8_t* Value() const { return FBuffer.data(); }

  // Whether text, as the import reads it into the field, gives value (the
  // field's stored bytes) back: the same bits of a float, the same
  // characters of a text, the same amount of a BCD value, the same truth of
  // a boolean, the same bytes of anything else. A text the import would cut
  // or a character the code page lacks does not. Replaces the result of
  // FromText.
  bool ReadsBack(const TFieldDescriptor& field, const std::uint8_t* value, const std::string& text);

 private:
  // Zeroes the work buffer, large enough for the field's value and for every
  // conversion's text.
  void ClearBuffer(const TFieldDescriptor& field);
  std::string BufferText() const;
  // The buffer's size as a conversion's text size.
  std::uint16_t TextRoom() const;

  char FDecimalSeparator;
  std::string FDateFormat;
  std::string FTimeFormat;
  TLocaleId FLocale;
  std::vector<std::uint8_t> FBuffer;
};

}  // namespace tarn

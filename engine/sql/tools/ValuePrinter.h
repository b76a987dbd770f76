// TValuePrinter: the SQL runner's text of one field value, the same for
// every result so that tests and differential checks can compare results
// as text:
// - NULL is \N;
// - text (strings, wide strings, memos) is decoded from the table's code
//   page and written as UTF-8, a backslash as \\, a tab as \t, CR as \r and
//   LF as \n;
// - integers in decimal; floats (money too) as the shortest text that reads
//   back to the same double, "." as separator, no grouping, in exponent form
//   ("1e+16") only beyond 1e15 or below 1e-5; BCD with exactly the field's
//   decimals;
// - dates yyyy-mm-dd, times hh:mm:ss on the 24-hour clock with .zzz when the
//   milliseconds are not zero, timestamps the date, a blank and the time;
// - booleans TRUE or FALSE;
// - other BLOB values and bytes as 0x and their bytes in lower-case hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/base/LocaleText.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TValuePrinter {
 public:
  // Locale: the table's, whose code page its text is stored in.
  explicit TValuePrinter(TLocaleId locale);

  // The text of a value of Field: for a BLOB field the BLOB's content, for
  // any other field its stored bytes as the cursor reads them (a text up to
  // its terminating zero). Value is not read when IsNull.
  std::string FormatValue(const TFieldDescriptor& field, bool isNull, std::span<const std::uint8_t> value) const;

  // Text in the table's code page (a column name, say) as UTF-8 with the
  // escapes of a text value.
  std::string FormatText(const std::string& bytes) const;

  TLocaleId FLocale;
};

}  // namespace tarn

// The one place where table text meets QString. Table text is single-byte
// Windows-1252, as the files store it; Latin-1 would be wrong for 0x80-0x9F,
// and the engine's own locale conversion substitutes "?" for what it cannot
// hold, which would silently change what the user typed.
#pragma once

#include <QString>
#include <string>

namespace belvane {

// Never fails: every byte has a character, and ToEngineText gives the same
// byte back. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the control characters of the same value.
QString ToQString(const std::string& engineText);

// Raises tarn::EConvertError naming the first character the code page cannot
// hold; U+0000 is refused too, as it would end the text in a field.
std::string ToEngineText(const QString& text);

// A message of the engine, the framework or the backup archive: paths in it
// are UTF-8, table text is Windows-1252, and text that is not valid UTF-8
// can only be the latter.
QString MessageToQString(const std::string& message);

}  // namespace belvane

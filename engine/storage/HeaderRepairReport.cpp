#include "engine/storage/HeaderRepairReport.h"

namespace tarn {

namespace {

// A name's bytes as a log line shows them, at most room characters: a
// damaged name may hold control bytes (a line break, a NUL that ends the
// text where it is shown), each written as "\x" and two hex digits, never
// cut in the middle.
std::string ShownName(std::string_view Name, std::size_t room) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : Name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F;
    if (shown.size() + (control ? 4 : 1) > room) break;
    if (control) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

std::string MakeRepairLine(std::string_view Before, std::string_view Name, std::string_view After) {
  const std::size_t fixed = Before.size() + After.size();
  const std::size_t room = fixed < MaxRepairLineLength ? MaxRepairLineLength - fixed : 0;
  std::string line;
  line.reserve(MaxRepairLineLength);
  line.append(Before);
  line.append(ShownName(Name, room));
  line.append(After);
  // Only a name is ever long; the texts around it never reach the limit.
  if (line.size() > MaxRepairLineLength) line.resize(MaxRepairLineLength);
  return line;
}

void THeaderRepairReport::Write(std::string_view Before, std::string_view Name, std::string_view After,
                                std::string_view Suffix) {
  Result.Sound = false;
  std::string after(After);
  after.append(Suffix);
  Log.Log(MakeRepairLine(Before, Name, after));
}

void THeaderRepairReport::Fixed(std::string_view Before, std::string_view Name, std::string_view After,
                                std::string_view Suffix) {
  Write(Before, Name, After, Repairing() ? Suffix : std::string_view{});
}

void THeaderRepairReport::CannotFix(std::string_view Before, std::string_view Name, std::string_view After) {
  Write(Before, Name, After, Mode == THeaderRepairMode::VerifyOnly ? "" : ", error cannot be fixed");
  Result.Fixable = false;
  Result.Usable = false;
}

void THeaderRepairReport::CannotFixKeepingValues(std::string_view Before, std::string_view Name,
                                                 std::string_view After) {
  Write(Before, Name, After, Mode == THeaderRepairMode::VerifyOnly ? "" : ", error cannot be fixed");
}

}  // namespace tarn

#include "engine/storage/HeaderRepairReport.h"

namespace tarn {

std::string MakeRepairLine(std::string_view Before, std::string_view Name, std::string_view After) {
  const std::size_t fixed = Before.size() + After.size();
  const std::size_t room = fixed < MaxRepairLineLength ? MaxRepairLineLength - fixed : 0;
  std::string line;
  line.reserve(MaxRepairLineLength);
  line.append(Before);
  line.append(Name.substr(0, room));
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

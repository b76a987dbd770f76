// What the verify and the repair of a table's file headers report: each
// fault is one log line, which in repair mode ends with what was done about
// it. The record cursor passes the lines on to its log callback; a test
// collects them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn {

// Receives the log lines of a header check, one at the moment it is found.
class TRepairLog {
 public:
  virtual ~TRepairLog() = default;
  virtual void Log(const std::string& Line) = 0;
};

// Longest log line; a name in it is cut so that the line never grows longer.
constexpr std::size_t MaxRepairLineLength = 255;

// Before + Name + After, Name cut where the line would pass 255 characters.
std::string MakeRepairLine(std::string_view Before, std::string_view Name, std::string_view After);

// The outcome of one file's header check.
struct THeaderRepairResult {
  // Nothing was found.
  bool Sound = true;
  // False when a fault cannot be fixed (the file was then left exactly as
  // it was), or, in verify-only mode, when a header value the record walk
  // sizes its reads with is unusable: the caller stops after the headers.
  bool Usable = true;
};

// One file's header check in progress: writes its lines and keeps its
// outcome. In verify-only mode a line is the bare finding; in repair mode it
// carries the suffix that says what repair does.
class THeaderRepairReport {
 public:
  THeaderRepairReport(TRepairLog& Log, bool VerifyOnly) : Log(Log), VerifyOnly(VerifyOnly) {}

  bool Repairing() const { return !VerifyOnly; }
  // A fault repair fixes (Suffix names how).
  void Fixed(std::string_view Before, std::string_view Name = {}, std::string_view After = {},
             std::string_view Suffix = ", error fixed");
  // A fault nothing can fix: the file is left as it is.
  void CannotFix(std::string_view Before, std::string_view Name = {}, std::string_view After = {});
  // A value the caller cannot walk the table with while it stays unfixed.
  void MarkUnusable() { Result.Usable = false; }

  const THeaderRepairResult& Outcome() const { return Result; }
  // True while repair may apply its fixes: repairing, and nothing found
  // that cannot be fixed.
  bool MayApply() const { return !VerifyOnly && Fixable; }

 private:
  void Write(std::string_view Before, std::string_view Name, std::string_view After, std::string_view Suffix);

  TRepairLog& Log;
  bool VerifyOnly;
  bool Fixable = true;
  THeaderRepairResult Result;
};

}  // namespace tarn

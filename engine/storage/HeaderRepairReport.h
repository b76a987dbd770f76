// What the verify and the repair of a table's file headers report: each
// fault is one log line, which in repair mode ends with what was done about
// it. The record cursor passes the lines on to its log callback; a test
// collects them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

// Receives the log lines of a header check, one at the moment it is found.
class TRepairLog {
 public:
  virtual ~TRepairLog() = default;
  virtual void Log(const std::string& Line) = 0;
};

// Drops every line: for a check run only for its outcome.
class TSilentRepairLog : public TRepairLog {
 public:
  void Log(const std::string&) override {}
};

// Longest log line; a name in it is cut so that the line never grows longer.
constexpr std::size_t MaxRepairLineLength = 255;

// Before + Name + After, Name cut where the line would pass 255 characters.
// A control byte of Name (a damaged name may hold any byte) is shown as
// "\x" and two hex digits, so that the line stays one line of text.
std::string MakeRepairLine(std::string_view Before, std::string_view Name, std::string_view After);

// How a header check treats what it finds.
enum class THeaderRepairMode : std::uint8_t {
  // Reports each fault; changes nothing.
  VerifyOnly,
  // Reports each fault with what was done and fixes it. Meant for files
  // whose faults can all be fixed: the table finds out first (Held).
  Repair,
  // Repairing, but some file of the table has a fault that cannot be fixed,
  // so nothing is fixed: the faults repair would fix are reported bare,
  // those it cannot fix with ", error cannot be fixed".
  Held,
};

// The outcome of one file's header check.
struct THeaderRepairResult {
  // Nothing was found.
  bool Sound = true;
  // No fault was found that cannot be fixed.
  bool Fixable = true;
  // False when a fault cannot be fixed, or when a header value the record
  // walk sizes its reads with stays unusable because nothing was fixed: the
  // caller stops after the headers.
  bool Usable = true;
};

// One file's header check in progress: writes its lines and keeps its
// outcome.
class THeaderRepairReport {
 public:
  THeaderRepairReport(TRepairLog& Log, THeaderRepairMode Mode) : Log(Log), Mode(Mode) {}

  // True when the fixes are being made.
  bool Repairing() const { return Mode == THeaderRepairMode::Repair; }
  // True for a verify, which reports and changes nothing on disk.
  bool Verifying() const { return Mode == THeaderRepairMode::VerifyOnly; }
  // A fault repair fixes (Suffix names how).
  void Fixed(std::string_view Before, std::string_view Name = {}, std::string_view After = {},
             std::string_view Suffix = ", error fixed");
  // A fault nothing can fix: the file is left as it is.
  void CannotFix(std::string_view Before, std::string_view Name = {}, std::string_view After = {});
  // A fault nothing can fix, whose values the repair keeps readable in
  // another form: the other fixes go ahead.
  void CannotFixKeepingValues(std::string_view Before, std::string_view Name = {}, std::string_view After = {});
  // A value the caller cannot walk the table with while it stays unfixed.
  void MarkUnusable() { Result.Usable = false; }

  const THeaderRepairResult& Outcome() const { return Result; }
  // True when repair may apply its fixes: repairing, and nothing found
  // that cannot be fixed.
  bool MayApply() const { return Repairing() && Result.Fixable; }

 private:
  void Write(std::string_view Before, std::string_view Name, std::string_view After, std::string_view Suffix);

  TRepairLog& Log;
  THeaderRepairMode Mode;
  THeaderRepairResult Result;
};

}  // namespace tarn

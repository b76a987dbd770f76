// TPlanWriter: writes a block's part of its statement's plan text. Every
// plan line of the SQL engine goes through AddPlanLine, which word-wraps it
// to 80 columns with CR LF and appends it to the statement's plan as one
// item (an item may so hold several lines). Callers check IsWanted first.
//
// Around its own part every block writes a header (the statement's rule of
// "=" and version line, or a "-" rule with "Sub-query" or the member's set
// operation) and a footer (for the statement, the rows affected and the
// seconds taken between "=" rules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

class TDataQuery;
class TExpToken;
class TFilter;

// Columns of a plan line.
constexpr std::size_t PlanLineWidth = 80;

// Text word-wrapped to PlanLineWidth columns with CR LF as the line break:
// - a line breaks after the last blank, comma or hyphen that still fits in
//   the width and stands outside quoted text (between a pair of single or
//   double quotes);
// - when the width runs out inside quoted text, the line breaks right after
//   the closing quote; a stretch with no break character at all stays longer
//   than the width and breaks after the first one that follows;
// - the blanks and line breaks that follow a break are dropped; a comma or a
//   hyphen there is text and stays;
// - a line break already in the text (CR LF, CR or LF) ends a line and is
//   written as CR LF.
std::string WrapPlanText(std::string_view text);

// Seconds between two readings of the millisecond tick counter: the
// unsigned 32-bit difference, so that a counter that wrapped round between
// the readings still gives the time that passed; equal readings give 0.
double ElapsedSeconds(std::uint32_t startTicks, std::uint32_t endTicks);

// Seconds as the footer writes them: general format with up to 15
// significant digits and the format settings' decimal separator.
std::string PlanSecondsText(double seconds);

// How a filter's report names its optimisation level: "is " and the level
// word, or "has been rewritten and is " when the optimiser reordered it.
std::string FilterLevelText(const TFilter& filter);

class TPlanWriter {
 public:
  explicit TPlanWriter(TDataQuery& query);

  // The statement asked for a plan.
  bool IsWanted() const;

  // Appends the wrapped text as one item; without text an empty line.
  void AddPlanLine(std::string_view text);
  void AddPlanLine();

  // A section heading: the title, a rule of "-" as long as the title, and
  // an empty line.
  void AddHeading(std::string_view title);
  // A condition's report: "The expression:", the condition as SQL text and
  // the closing text, each followed by an empty line.
  void AddExpressionReport(const TExpToken& condition, std::string_view closing);

  // The block's header, by what the block is: a statement of its own, a
  // sub-query (an IN sub-query or the SELECT that feeds an INSERT) or a set
  // operation member. Its text follows with trailing blanks removed.
  void WriteHeader();

  // The block's footer: for a statement of its own its RowsAffected and
  // ExecutionTime between "=" rules, for a nested block a "-" rule and an
  // empty line.
  void WriteFooter();

 private:
  bool IsStatementOfItsOwn() const;
  void AddRule(char c);

  TDataQuery& FQuery;
};

}  // namespace tarn

#include "engine/sql/PlanWriter.h"

#include "engine/base/FormatSettings.h"
#include "engine/base/NumberText.h"
#include "engine/base/OSTime.h"
#include "engine/cursor/Filter.h"
#include "engine/expr/ExpressionToText.h"
#include "engine/expr/SQLNames.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr const char* kVersionLine = "SQL statement (Executed with 4.24 Build 1)";

bool IsBreakChar(char c) { return c == ' ' || c == ',' || c == '-'; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }
bool IsLineBreakChar(char c) { return c == '\r' || c == '\n'; }

// Characters of the line break at Index (CR LF counts as one break); 0 when
// none stands there.
std::size_t LineBreakLength(std::string_view text, std::size_t index) {
  if (text[index] == '\n') return 1;
  if (text[index] != '\r') return 0;
  return index + 1 < text.size() && text[index + 1] == '\n' ? 2 : 1;
}

// Blanks and control characters at the end go.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string WrapPlanText(std::string_view text) {
  constexpr std::size_t npos = std::string_view::npos;
  // What to do once the line has passed the width without a break.
  enum class TOverflow { None, AtNextBreakChar, AfterClosingQuote };

  std::string out;
  std::size_t lineStart = 0;
  // The last break character of the line that fits in the width and stands
  // outside quoted text.
  std::size_t breakAfter = npos;
  // The quote character of the quoted text being read, 0 outside.
  char quote = 0;
  TOverflow overflow = TOverflow::None;
  std::size_t i = 0;

  auto startLine = [&](std::size_t start) {
    lineStart = start;
    i = start;
    breakAfter = npos;
    overflow = TOverflow::None;
  };
  // Ends the line before End and drops the blanks and line breaks after it.
  auto wrapAt = [&](std::size_t end) {
    out.append(text.substr(lineStart, end - lineStart));
    out += kLineBreak;
    while (end < text.size() && (text[end] == ' ' || IsLineBreakChar(text[end]))) ++end;
    startLine(end);
  };

  while (i < text.size()) {
    if (const std::size_t length = LineBreakLength(text, i); length > 0) {
      out.append(text.substr(lineStart, i - lineStart));
      out += kLineBreak;
      startLine(i + length);
      continue;
    }
    if (overflow == TOverflow::None && i - lineStart >= PlanLineWidth) {
      if (quote == 0 && breakAfter != npos) {
        // The quote state at the break is the present one (no quoted text
        // is open at either place), so the rest of the line reads again
        // from there unchanged.
        wrapAt(breakAfter + 1);
        continue;
      }
      overflow = quote != 0 ? TOverflow::AfterClosingQuote : TOverflow::AtNextBreakChar;
    }
    const char c = text[i];
    if (quote != 0) {
      if (c != quote) {
        ++i;
      } else if (i + 1 < text.size() && text[i + 1] == quote) {
        // A doubled quote stands for one inside the quoted text.
        i += 2;
      } else {
        quote = 0;
        if (overflow == TOverflow::AfterClosingQuote) {
          wrapAt(i + 1);
        } else {
          ++i;
        }
      }
      continue;
    }
    if (IsQuote(c)) {
      quote = c;
    } else if (IsBreakChar(c)) {
      if (overflow != TOverflow::None) {
        wrapAt(i + 1);
        continue;
      }
      breakAfter = i;
    }
    ++i;
  }
  out.append(text.substr(lineStart));
  return out;
}

double ElapsedSeconds(std::uint32_t startTicks, std::uint32_t endTicks) {
  return static_cast<double>(ElapsedTicks(startTicks, endTicks)) / 1000.0;
}

std::string PlanSecondsText(double seconds) {
  return FloatToGeneralText(seconds, GetFormatSettings().DecimalSeparator, 15);
}

TPlanWriter::TPlanWriter(TDataQuery& query) : FQuery(query) {}

bool TPlanWriter::IsWanted() const { return FQuery.GetGeneratePlan(); }

void TPlanWriter::AddPlanLine(std::string_view text) { FQuery.GetStatement().PlanText.push_back(WrapPlanText(text)); }

void TPlanWriter::AddPlanLine() { FQuery.GetStatement().PlanText.emplace_back(); }

void TPlanWriter::AddHeading(std::string_view title) {
  AddPlanLine(title);
  AddPlanLine(std::string(title.size(), '-'));
  AddPlanLine();
}

bool TPlanWriter::IsStatementOfItsOwn() const {
  return FQuery.SubQueryRole == role::Statement && FQuery.SetOperation == setop::None;
}

void TPlanWriter::AddRule(char c) { AddPlanLine(std::string(PlanLineWidth, c)); }

void TPlanWriter::WriteHeader() {
  const char rule = IsStatementOfItsOwn() ? '=' : '-';
  AddRule(rule);
  if (IsStatementOfItsOwn()) {
    AddPlanLine(kVersionLine);
  } else if (FQuery.SubQueryRole != role::Statement) {
    AddPlanLine("Sub-query");
  } else {
    AddPlanLine(SetOperationToStr(FQuery.SetOperation) + " query");
  }
  AddRule(rule);
  AddPlanLine();
  AddPlanLine(TrimRight(FQuery.StatementText));
  AddPlanLine();
}

void TPlanWriter::WriteFooter() {
  if (!IsStatementOfItsOwn()) {
    AddRule('-');
    AddPlanLine();
    return;
  }
  AddRule('=');
  AddPlanLine(">>>>> " + std::to_string(FQuery.RowsAffected) + " rows affected in " +
              PlanSecondsText(FQuery.ExecutionTime) + " seconds");
  AddRule('=');
}

std::string FilterLevelText(const TFilter& filter) {
  return std::string(filter.IsReordered() ? "has been rewritten and is " : "is ") +
         OptimizeLevelToStr(filter.GetLevel());
}

void TPlanWriter::AddExpressionReport(const TExpToken& condition, std::string_view closing) {
  AddPlanLine("The expression:");
  AddPlanLine();
  AddPlanLine(ExpressionToText(&condition));
  AddPlanLine();
  AddPlanLine(closing);
  AddPlanLine();
}

}  // namespace tarn

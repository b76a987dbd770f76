#include "engine/sql/tools/SqlRunner.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/tools/InputText.h"
#include "engine/sql/tools/ResultRowReader.h"
#include "engine/sql/tools/ScriptReader.h"
#include "engine/storage/DataSession.h"

namespace tarn {

namespace {

// A folder that is not there is refused before the engine starts, with an
// error that names it, rather than by whatever first fails to open in it.
void CheckFolder(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    RaiseError(err::FileNotFound, {.Database = folder, .Table = folder});
}

// The code page statements are written in: that of locale 0, which tables
// created without a locale keep their text in.
constexpr TLocaleId kStatementLocale = 0;

bool IsDataChange(std::uint8_t kind) { return kind == sk::Insert || kind == sk::Update || kind == sk::Delete; }

void WriteLine(std::ostream& output, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) output << '\t';
    output << fields[i];
  }
  output << '\n';
}

}  // namespace

TSqlRunner::TSqlRunner(const std::string& folder, std::ostream& output, TSqlRunnerOptions options)
    : FOutput(output), FOptions(options) {
  CheckFolder(folder);
  FEngine.Start("tarn.lck");
  TDataSession& session = FEngine.CreateSession();
  FDirectory = &session.OpenDataDirectory(folder, folder, false, false);
}

TSqlRunner::~TSqlRunner() {
  if (FClosed) return;
  try {
    FEngine.Stop();
  } catch (const std::exception&) {
    // Only reached when an error is passing on already (see Close).
  }
}

void TSqlRunner::Close() {
  FClosed = true;
  FEngine.Stop();
}

void TSqlRunner::RunStatement(const std::string& text, std::int32_t line) {
  TQueryStatement statement(*FDirectory);
  statement.SetMaxRowCount(-1);
  statement.Prepare(Utf8ToCodePage(text, kStatementLocale, line), line, 1);
  const TQueryStatement::TExecutionOutcome outcome = statement.Execute({}, FOptions.Plan);
  if (outcome.ResultCursor != nullptr) {
    WriteRows(*outcome.ResultCursor);
  } else if (IsDataChange(statement.StatementKind)) {
    FOutput << "rows affected: " << statement.RowsAffected << '\n';
  } else {
    FOutput << "ok\n";
  }
  if (FOptions.Plan) FOutput << outcome.PlanText << '\n';
  FOutput.flush();
}

void TSqlRunner::RunScript(std::istream& script) {
  TScriptReader reader(script);
  TScriptStatement statement;
  while (reader.Next(statement)) RunStatement(statement.Text, statement.Line);
}

void TSqlRunner::WriteRows(TDataCursor& result) {
  TResultRowReader reader(result);
  WriteLine(FOutput, reader.ColumnNames());
  std::int64_t rows = 0;
  std::vector<std::string> values;
  while (reader.NextRow(values)) {
    WriteLine(FOutput, values);
    ++rows;
  }
  FOutput << '(' << rows << " rows)\n";
}

}  // namespace tarn

// Filter texts of the record cursor: a condition in the engine's expression
// language becomes the prepared tree a filter owns. The text is parsed as
// one whole expression, typed against the table's fields, turned so that
// comparisons name their column first, and prepared for evaluation (its
// constant parts computed once, wildcard comparisons made prefix
// comparisons). Also here: refreshing a filter whose constants come from
// other tables' current rows, and the tick counter that times filter
// builds.
#include <algorithm>
#include <utility>

#include "engine/base/OSTime.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/KeptIndexPages.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"

namespace tarn {

namespace {

constexpr const char* kFilterContext = "filter expression";

bool IsComparison(const TExpToken& token) {
  return token.Kind == tk::BinaryOperator && token.Opcode >= op::Equal && token.Opcode <= op::LessOrEqual;
}

}  // namespace

TExpTokenPtr TDataCursor::PrepareFilterText(const TAddFilterOptions& options) {
  TExpTokenPtr parsed = ParseFilterExpression(options.FilterText);
  VerifyFilterExpression(*parsed);
  NormalizeFilterExpression(*parsed);
  TEvaluationContext context = FilterEvaluationContext(nullptr);
  if (options.Services != nullptr) context.Services = options.Services;
  TExpTokenPtr prepared = PrepareExpression(
      *parsed, context, {.CaseInsensitive = options.CaseInsensitive, .NoPartialCompare = options.NoPartialCompare});
  if (!prepared) {
    RaiseError(err::FilterError,
               {.Database = GetDatabaseName(), .Table = GetDisplayName(), .Message = "invalid filter specified"});
  }
  return prepared;
}

TExpTokenPtr TDataCursor::ParseFilterExpression(const std::string& text) {
  TExpressionParser parser(this);
  parser.ErrorCode = err::FilterError;
  parser.DatabaseName = GetDatabaseName();
  parser.TableName = GetDisplayName();
  parser.ContextText = kFilterContext;
  parser.TableExtension = Table().Engine().Settings().TableDataExtension;
  parser.SetText(text, 1, 1);
  parser.NextToken();
  TExpTokenPtr tree = parser.ParseExpression(pf::Predicates);
  // "a = 1 b" must not filter on "a = 1": what follows the expression is
  // refused where it starts.
  if (!parser.IsTokenType(tt::EndOfText)) parser.RaiseInvalidExpression(false);
  return tree;
}

void TDataCursor::VerifyFilterExpression(TExpToken& tree) {
  TExpressionVerifier verifier(this);
  verifier.ErrorCode = err::FilterError;
  verifier.DatabaseName = GetDatabaseName();
  verifier.TableName = GetDisplayName();
  verifier.ContextText = kFilterContext;
  verifier.SetFieldCallback(this, [this](const TExprOwner&, TExpToken& column) { return ResolveFilterField(column); });
  verifier.Verify(tree, {.ConvertConditions = true, .AllowNull = true});
  if (tree.DataType != dt::Boolean) {
    RaiseError(err::FilterError, {.Database = GetDatabaseName(),
                                  .Table = GetDisplayName(),
                                  .Message = "filter expression must be a boolean expression"});
  }
}

bool TDataCursor::ResolveFilterField(TExpToken& column) const {
  const TFieldDescriptor* field = FindTableFieldDesc(column.Name);
  if (field == nullptr || field->FieldNumber == 0) return false;
  column.FieldNumber = field->FieldNumber;
  column.DataType = field->DataType;
  column.SubType = field->SubType;
  column.SetDataSize(field->PhysicalSize);
  column.Scale = field->PhysicalScale;
  column.TableName.clear();
  return true;
}

void TDataCursor::NormalizeFilterExpression(TExpToken& tree) {
  // Only a comparison that decides the whole condition (alone or under NOT
  // or a sign) is turned: one operand of AND or OR keeps its order.
  TExpToken* token = &tree;
  while (token != nullptr && token->Kind == tk::UnaryOperator) token = token->Left();
  if (token == nullptr || !IsComparison(*token)) return;
  if (!ContainsFieldReference(token->Left()) && ContainsFieldReference(token->Right())) TransposeComparison(*token);
}

void TDataCursor::RefreshFilter(TFilter& filter, const std::uint8_t* record, TFieldCallback fieldCallback,
                                IExprQuery* query) {
  const std::size_t position = FilterPosition(&filter);
  filter.ResolveReferences(record, query, fieldCallback);
  FinishFilterChange([this, position] {
    BuildFilterBitmap(position);
    RebuildFiltersAfter(position + 1);
  });
}

void TDataCursor::BuildDetachedFilter(TFilter& filter) {
  FilterPosition(&filter);
  // The slot count and the index walk see the table in one state.
  TReadBracket bracket(*this);
  const std::int32_t slots = GetPhysicalRecordCount();
  TRecordsBitmap& records = filter.Records();
  records.SetSize(std::max(slots, 0));
  if (slots <= 0) return;
  records.SetAll();
  filter.BuildRecordsBitmap(TFilterBuildMode::AllRecords);
}

// The active index's searches keep their pages in kept while the scope
// lasts, whichever index the probe makes active.
class TDataCursor::TKeptPagesScope {
 public:
  TKeptPagesScope(TDataCursor& cursor, TKeptIndexPages* kept) : FCursor(cursor) { Set(kept); }
  ~TKeptPagesScope() { Set(nullptr); }
  TKeptPagesScope(const TKeptPagesScope&) = delete;
  TKeptPagesScope& operator=(const TKeptPagesScope&) = delete;

 private:
  void Set(TKeptIndexPages* kept) {
    FCursor.FKeptIndexPages = kept;
    if (FCursor.FStore != nullptr) FCursor.FStore->KeepPagesIn(kept);
  }
  TDataCursor& FCursor;
};

bool TDataCursor::ProbeDetachedFilter(TFilter& filter, std::vector<std::int32_t>& records,
                                      TKeptIndexPages* kept) {
  FilterPosition(&filter);
  // The key search and the records it finds see the table in one state.
  TReadBracket bracket(*this);
  if (kept == nullptr) return filter.ProbeRecords(records);
  // Under the read lock, after its change check: the kept pages are those
  // of the table as it is now, or none.
  TIndexFile& index = Table().Standard().Index;
  kept->Check({Table().GetDataChangeCount(), index.GetChangeCount(), static_cast<std::int32_t>(index.GetBufferCount())});
  const TKeptPagesScope scope(*this, kept);
  return filter.ProbeRecords(records);
}

void TDataCursor::SetTickSource(TTickSource source) { FTickSource = std::move(source); }

std::uint32_t TDataCursor::ReadTicks() const { return FTickSource ? FTickSource() : GetCurrentTicks(); }

}  // namespace tarn

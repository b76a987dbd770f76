/*
 * Runs a text through parser, verifier and preparation in one call, with a caller's lookup
 * supplying the column descriptors. The verifier asks for each column through a callback, which
 * writes the field's number and type into the tree.
 */
#include "tests/engine/cursor/FilterTextPreparation.h"

#include "engine/base/EngineError.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/storage/DataTypes.h"

namespace tarn::testing {

TExpTokenPtr PrepareFilterText(const std::string& text, const TFieldByName& findField,
                               const TEvaluationContext& context, const TPrepareOptions& options) {
  TExpressionParser parser;
  parser.ErrorCode = err::FilterError;
  parser.ContextText = "filter expression";
  parser.SetText(text, 1, 1);
  parser.NextToken();
  TExpTokenPtr tree = parser.ParseExpression(pf::Predicates);
  TExpressionVerifier verifier;
  verifier.ErrorCode = err::FilterError;
  verifier.ContextText = "filter expression";
  verifier.SetFieldCallback({}, [&findField](const TExprOwner&, TExpToken& column) {
    const TFieldDescriptor* field = findField(column.Name);
    // Returning false tells the verifier that the name is no column of this table.
    if (field == nullptr) return false;
    column.FieldNumber = field->FieldNumber;
    column.TableName.clear();
    column.DataType = field->DataType;
    // Filters read a wide string as text in the table's code page.
    const bool wide = field->DataType == dt::String && field->SubType == st::WideString;
    column.SubType = wide ? st::None : field->SubType;
    // A wide String(10) gets 10 + 1 = 11 here, not its physical size, to match the subtype changed
    // above.
    column.SetDataSize(wide ? field->Size + 1 : field->PhysicalSize);
    column.Scale = static_cast<std::uint8_t>(field->Scale);
    return true;
  });
  // Must come before PrepareExpression, since this is where the columns get their types.
  verifier.Verify(*tree, {.ConvertConditions = true, .AllowNull = true});
  return PrepareExpression(*tree, context, options);
}

}  // namespace tarn::testing

/*
 * Writes one query block as indented text lines that tests compare with an expected string.
 * DumpQuery hands a string stream to a TQueryDumper, whose Dump writes the sections in a fixed
 * order, so reordering them changes the expected texts. Nested blocks go through fresh dumpers on
 * the same stream, two spaces deeper. Many optional facts are written only when set, so a missing
 * line tells a test as much as a present one.
 */
#include "tests/engine/sql/QueryDump.h"

#include <sstream>
#include <string>
#include <vector>

#include "engine/base/CharSet.h"
#include "engine/expr/ExpressionToText.h"
#include "engine/expr/SQLNames.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace tarn::testing {

namespace {

// Falls back to the raw numbers when DataTypeToSQLName has no name for the type, so that an odd
// type still shows up in a failed comparison instead of an empty gap.
std::string TypeText(TEngineDataType type, TEngineSubType subType, std::int32_t size, std::uint8_t scale) {
  std::string name = DataTypeToSQLName(type, subType, size, scale);
  if (!name.empty()) return name;
  return "type " + std::to_string(type) + "/" + std::to_string(subType) + " size " + std::to_string(size) +
         " scale " + std::to_string(scale);
}

// A field descriptor holds a string's declared length, one less than the
// stored size the type names are made from.
std::string FieldTypeText(const TFieldDescriptor& f) {
  // A string descriptor with Size 20 is named from size 21; the other types pass their Size
  // unchanged.
  return TypeText(f.DataType, f.SubType, f.DataType == dt::String ? f.Size + 1 : f.Size, f.Scale);
}

std::string Flag(bool value) { return value ? "1" : "0"; }

// Serves one block: the indent and the own database name belong to that block, while the stream is
// shared and must outlive the dumper.
class TQueryDumper {
 public:
  explicit TQueryDumper(std::ostringstream& out) : FOut(out) {}

  // FIndent and FOwnDatabase are set before anything is written, since Line and Database read
  // them. Nested blocks come last, after all of this block's own lines.
  void Dump(const TDataQuery& query, const std::string& indent) {
    FIndent = indent;
    FOwnDatabase = query.GetStatement().GetDatabaseName();
    DumpBlock(query);
    DumpTables("table", query, query.SourceTables);
    DumpTables("function table", query, query.FunctionTables);
    DumpJoinExpressions(query);
    DumpColumns(query);
    DumpChanges(query);
    DumpDefinitions(query);
    DumpTableOptions(query);
    DumpClauses(query);
    DumpResult(query);
    for (std::size_t i = 0; i < query.SubQueries.size(); ++i) {
      Line("sub-query " + std::to_string(i + 1) + ":");
      // A dumper of its own, because Dump overwrites FIndent: reusing this one would leave the
      // headings that follow indented like the nested block.
      TQueryDumper(FOut).Dump(*query.SubQueries[i], indent + "  ");
    }
    for (std::size_t i = 0; i < query.SetQueries.size(); ++i) {
      Line("set member " + std::to_string(i + 1) + ":");
      TQueryDumper(FOut).Dump(*query.SetQueries[i], indent + "  ");
    }
  }

 private:
  // The indent is put in once per call, so a text that holds line breaks, such as a statement over
  // several lines, is indented on its first line only.
  void Line(const std::string& text) { FOut << FIndent << text << "\n"; }

  // Compares the names exactly: one that differs from the statement's database in case alone is
  // written out as it stands.
  std::string Database(const std::string& name) const { return name == FOwnDatabase ? "<own>" : name; }

  void DumpBlock(const TDataQuery& q) {
    // Kind, role and set operation appear as their numbers: a UNION ALL member of an unparsed
    // block reads "kind 0 role 0 set operation 2".
    Line("kind " + std::to_string(q.StatementKind) + " role " + std::to_string(q.SubQueryRole) + " set operation " +
         std::to_string(q.SetOperation) + (q.Parenthesized ? " parenthesized" : ""));
    if (!q.StatementText.empty()) Line("text: " + q.StatementText);
    Line("live requested " + Flag(q.RequestLive) + " live " + Flag(q.ResultIsLive) + " source cursor " +
         Flag(q.ResultIsSourceCursor) + " max rows " + std::to_string(q.MaxRowCount) + " top " +
         std::to_string(q.TopCount));
    std::string flags;
    // Each name brings its own leading space, which is why the heading below ends at the colon:
    // Distinct and HasWhere together give "flags: distinct where".
    auto add = [&flags](bool on, const char* name) {
      if (on) flags += std::string(" ") + name;
    };
    add(q.Distinct, "distinct");
    add(q.HasJoins, "joins");
    add(q.HasWhere, "where");
    add(q.HasGroupBy, "group-by");
    add(q.HavingClause, "having");
    add(q.HasOrderBy, "order-by");
    add(q.ImpliedOrderBy, "implied-order-by");
    add(q.OrderByNoCase, "order-by-nocase");
    add(q.ImplicitGroup, "implicit-group");
    add(q.HasAggregates, "aggregates");
    add(q.HasExpressions, "expressions");
    add(q.HasBlobColumns, "blob-columns");
    add(q.SelectIdentity, "identity");
    add(q.NoJoinOptimize, "nojoinoptimize");
    add(q.JoinOptimizeCosts, "joinoptimizecosts");
    add(q.IfExists, "if-exists");
    add(q.IfNotExists, "if-not-exists");
    add(q.TableChanged, "table-changed");
    if (!flags.empty()) Line("flags:" + flags);
    if (!q.TargetTable.empty()) Line("target: " + q.TargetTable);
    if (!q.NewTableName.empty()) Line("new name: " + q.NewTableName);
    if (!q.IndexName.empty()) Line("index: " + q.IndexName);
    // Decided by the Given flag and not by the value, so that a locale of 0, which is also the
    // default, still shows when the statement named it.
    if (q.LocaleGiven) Line("locale " + std::to_string(q.LocaleId));
    if (q.EncryptedGiven) Line("encrypted " + Flag(q.Encrypted));
  }

  // A template so that one body serves both the source tables and the function tables, whatever
  // pointer lists hold them.
  template <typename TList>
  void DumpTables(const std::string& heading, const TDataQuery&, const TList& tables) {
    for (const auto& table : tables) {
      // The cursor is looked at only once IsOpen has said yes; a table not opened gets no suffix.
      std::string open = table->IsOpen() ? (table->Cursor->IsReadOnly() ? " open read-only" : " open") : "";
      Line(heading + " " + std::to_string(table->Ordinal) + " position " + std::to_string(table->Position) + " " +
           Database(table->DatabaseName) + "/" + table->TableName + " as " + table->CorrelationName +
           (table->Exclusive ? " exclusive" : "") + open);
      if (table->RowCondition) Line("  row condition: " + ExpressionToText(table->RowCondition.get()));
      // Joins are listed under the table that owns them and name their target by its correlation
      // name. A join without a condition ends there.
      for (const auto& join : table->Joins) {
        Line("  " + JoinTypeToStr(join->JoinType) + " to " + join->ToTable->CorrelationName +
             (join->Condition ? " on " + ExpressionToText(join->Condition.get()) : std::string()));
      }
    }
  }

  void DumpJoinExpressions(const TDataQuery& q) {
    // The join type is a number here, unlike the joins under a table, so an inner clause reads
    // "join clause 1 c on c.CustomerID = 1".
    for (const auto& clause : q.JoinExpressions) {
      Line("join clause " + std::to_string(clause->JoinType) + " " + clause->SourceTable.CorrelationName +
           (clause->Condition ? " on " + ExpressionToText(clause->Condition.get()) : std::string()));
    }
  }

  void DumpColumns(const TDataQuery& q) {
    auto column = [this](const char* heading, const TResultColumn& c) {
      // A bound table's correlation name wins; the qualifier kept in the column serves only while
      // no table is bound. Without a ColumnName neither is written.
      std::string source = c.SourceTable != nullptr ? c.SourceTable->CorrelationName + "." : std::string();
      if (c.SourceTable == nullptr && !c.TableCorrelationName.empty()) source = c.TableCorrelationName + ".";
      std::string text = std::string(heading) + " " + std::to_string(c.ResultNumber) + " \"" + c.ResultName + "\"";
      // The type is left out while it is unknown, as before preparation. The size goes in as it
      // is, without the extra one that string descriptors need.
      if (c.DataType != dt::Unknown) text += " " + TypeText(c.DataType, c.SubType, c.Size, c.Scale);
      if (!c.ColumnName.empty()) text += " from " + source + c.ColumnName;
      if (c.IsExpression) text += " expression";
      if (c.AggregateKind != 0) text += " aggregate " + std::to_string(c.AggregateKind);
      if (c.CountAll) text += " count-all";
      if (c.Hidden) text += " hidden";
      if (c.ContainsAggregates) text += " contains-aggregates";
      if (c.Expression) text += ": " + ExpressionToText(c.Expression.get());
      Line(text);
    };
    for (const auto& c : q.ResultFields) column("column", *c);
    for (const auto& c : q.HiddenResultFields) column("hidden column", *c);
  }

  void DumpChanges(const TDataQuery& q) {
    for (const auto& f : q.UpdateFields) {
      std::string text = "update column " + (f->TableCorrelationName.empty() ? "" : f->TableCorrelationName + ".") +
                         f->ColumnName;
      // Field number 0 marks a column not yet matched to a table field, so its number and type are
      // left out.
      if (f->FieldNumber != 0)
        text += " field " + std::to_string(f->FieldNumber) + " " + TypeText(f->DataType, f->SubType, f->Size, f->Scale);
      Line(text);
    }
    for (const auto& v : q.UpdateValues) Line("update value " + ExpressionToText(v->Expression.get()));
  }

  // Writes the parsed definitions first (columns, indexes, text index), then the descriptors made
  // for the new table, so that a test can compare the two.
  void DumpDefinitions(const TDataQuery& q) {
    for (const auto& f : q.CreateFields) {
      std::string text = "create column " + f->ColumnName;
      if (!f->NewName.empty()) text += " to " + f->NewName;
      // A column definition holds a string's declared length, one less than its stored size.
      const std::int32_t stored = f->DataType == dt::String ? f->Size + 1 : f->Size;
      if (f->DataType != dt::Unknown) text += " " + TypeText(f->DataType, f->SubType, stored, f->Scale);
      if (f->IsAdd) text += " add";
      if (f->IsRedefine) text += " redefine";
      if (f->IsDrop) text += " drop";
      if (f->Position != 0) text += " at " + std::to_string(f->Position);
      // Three outcomes: nothing when the definition is silent, otherwise "required" or "nullable".
      // The Given flags below likewise let an empty default or minimum show.
      if (f->RequiredGiven) text += f->IsRequired ? " required" : " nullable";
      if (f->DefaultValueGiven) text += " default " + f->DefaultValue;
      if (f->MinValueGiven) text += " min " + f->MinValue;
      if (f->MaxValueGiven) text += " max " + f->MaxValue;
      if (f->DescriptionGiven) text += " description " + f->Description;
      if (f->CharCaseGiven) text += " charcase " + std::to_string(f->CharCase);
      if (f->CompressionGiven) text += " compress " + std::to_string(f->Compression);
      if (f->IfExists) text += " if-exists";
      if (f->IfNotExists) text += " if-not-exists";
      Line(text);
    }
    // Names the columns by their text, as in "ByA" (a desc); IndexText does the same for
    // descriptors by field number. An index without columns shows an empty pair of brackets.
    auto index = [this](const char* heading, const TCreateIndex& i) {
      std::string text = std::string(heading) + " \"" + i.IndexName + "\" (";
      for (std::size_t k = 0; k < i.Columns.size(); ++k)
        text += (k == 0 ? "" : ", ") + i.Columns[k]->ColumnName + (i.Columns[k]->Descending ? " desc" : "");
      text += ")";
      if (i.IsPrimaryKey) text += " primary-key";
      if (i.Unique) text += " unique";
      if (i.NoCase) text += " nocase";
      if (i.Compression != 0) text += " compression " + std::to_string(i.Compression);
      if (i.IsAdd) text += " add";
      if (i.IsRedefine) text += " redefine";
      if (i.IsDrop) text += " drop";
      Line(text);
    };
    for (const auto& i : q.CreateIndexes) index("create index", *i);
    if (q.TextIndex) index("text index", *q.TextIndex);
    for (const TFieldDescriptor& f : q.GetNewFieldDefs())
      Line("new field " + std::to_string(f.FieldNumber) + " " + f.FieldName + " " +
           FieldTypeText(f) + (f.Required ? " required" : ""));
    // Numbered from 0 like the indexes of an open table in DumpResult, where sub-queries and set
    // members count from 1.
    for (std::size_t n = 0; n < q.GetNewIndexDefs().size(); ++n) Line("new index " + std::to_string(n) + " " + IndexText(q.GetNewIndexDefs()[n]));
    if (q.NewTextIndexDef) Line("new text index " + IndexText(*q.NewTextIndexDef));
  }

  static std::string IndexText(const TIndexDescriptor& index) {
    std::string text = "\"" + index.Name + "\" (";
    // A zero ends the key list early; a list with no zero ends at its size. Negative numbers are
    // keys too: an index on the record ID shows as (-1).
    for (std::size_t k = 0; k < index.KeyFields.size() && index.KeyFields[k] != 0; ++k)
      text += (k == 0 ? "" : ", ") + std::to_string(index.KeyFields[k]) + (index.FieldDescending[k] != 0 ? " desc" : "");
    text += ")";
    if (index.Unique) text += " unique";
    if (index.CaseInsensitive) text += " nocase";
    if (index.Descending) text += " descending";
    return text;
  }

  // ---- Table options, transfers and transactions ----------------------------------------------

  // A printable character as itself, any other as #code.
  static std::string CharText(char c) {
    // Without the cast a byte above 127 would come out negative where char is signed, as #-23
    // instead of #233. Space, code 32, falls outside the printable range and is written #32.
    const auto code = static_cast<unsigned char>(c);
    return code > 32 && code < 127 ? std::string(1, c) : "#" + std::to_string(code);
  }

  static std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : separator) + items[i];
    return text;
  }

  // The single spaces between items stay unambiguous because CharText never writes a bare space.
  static std::string CharSetText(const TCharSet& set) {
    std::string text;
    for (char c : CharSetToStr(set)) text += (text.empty() ? "" : " ") + CharText(c);
    return text;
  }

  void DumpTableOptions(const TDataQuery& q) {
    if (q.DescriptionGiven) Line("description " + q.Description);
    if (q.IndexPageSizeGiven) Line("index page size " + std::to_string(q.IndexPageSize));
    if (q.BlobBlockSizeGiven) Line("blob block size " + std::to_string(q.BlobBlockSize));
    if (q.UserMajorVersionGiven) Line("user major version " + std::to_string(q.UserMajorVersion));
    if (q.UserMinorVersionGiven) Line("user minor version " + std::to_string(q.UserMinorVersion));
    // Has no Given flag: -1, the default, means not set, so an explicit 0 is written.
    if (q.LastAutoInc != -1) Line("last autoinc " + std::to_string(q.LastAutoInc));
    if (q.NoBackup) Line("nobackup");
    if (q.StopWordsGiven) Line("stop words: " + Joined(q.StopWords, "|"));
    if (q.SpaceCharsGiven) Line("space chars: " + CharSetText(q.SpaceChars));
    if (q.IncludeCharsGiven) Line("include chars: " + CharSetText(q.IncludeChars));
    // The file name decides for the whole transfer group. Once it is set, the delimiter and the
    // formats are written even where they still hold their defaults.
    if (!q.TransferFileName.empty()) {
      std::string text = "transfer file " + q.TransferFileName;
      if (q.TransferExclusive) text += " exclusive";
      text += " delimiter " + CharText(q.Delimiter);
      if (q.WithHeaders) text += " headers";
      if (q.TransferColumns) text += " columns " + Joined(*q.TransferColumns, "|");
      Line(text);
      Line("formats date " + q.DateFormat + " time " + q.TimeFormat + " decimal " + CharText(q.DecimalSeparator));
    }
    if (q.ForceIndexRebuild) Line("force index rebuild");
    if (!q.TransactionTables.empty()) Line("transaction tables: " + Joined(q.TransactionTables, ", "));
    if (q.CommitFlush) Line("commit flush");
  }

  void DumpClauses(const TDataQuery& q) {
    // A nonzero position is an ordinal and is written #1, #2 and so on; 0 means that the item is
    // known by its text.
    for (const auto& g : q.GroupByFields)
      Line("group by " + (g->Position != 0 ? "#" + std::to_string(g->Position) : g->Text));
    for (const auto& o : q.OrderByFields)
      Line("order by " + (o->Position != 0 ? "#" + std::to_string(o->Position) : o->Text) +
           (o->Descending ? " desc" : ""));
    // The four places a condition can stand get a line each, so a test sees where preparation put
    // it.
    if (q.WhereCondition) Line("where: " + ExpressionToText(q.WhereCondition.get()));
    if (q.HavingCondition) Line("having: " + ExpressionToText(q.HavingCondition.get()));
    if (q.ScanCondition) Line("scan: " + ExpressionToText(q.ScanCondition.get()));
    if (q.RowConditions) Line("per row: " + ExpressionToText(q.RowConditions.get()));
    // The flags decide, not the index number, since 0 is an index number as well.
    if (q.OrderByIndexed || q.OrderByComputed)
      Line("order index " + std::to_string(q.OrderByIndex) + (q.OrderByComputed ? " computed" : ""));
    if (q.CountFromIndex) Line("count from index " + std::to_string(q.CountIndex));
  }

  void DumpResult(const TDataQuery& q) {
    TDataCursor* cursor = q.GetResultCursor();
    // A block without a result, or with one that is closed, adds no lines at all.
    if (cursor == nullptr || !cursor->IsOpen()) return;
    Line(std::string("result cursor") + (q.ResultIsSourceCursor ? " (source)" : ""));
    for (std::int32_t i = 1; i <= cursor->GetFieldCount(); ++i) {
      const TFieldDescriptor& f = cursor->GetFieldDesc(i);
      Line("  field " + std::to_string(i) + " " + f.FieldName + " " + FieldTypeText(f) +
           (f.Hidden ? " hidden" : ""));
    }
    const std::uint8_t secondary = cursor->GetTable().GetSecondaryIndexCount();
    // Runs through the count itself because index 0 comes on top of the secondary ones: with two
    // of them it writes 0, 1 and 2, with none just 0.
    for (std::uint8_t n = 0; n <= secondary; ++n) Line("  index " + std::to_string(n) + " " + IndexText(cursor->GetIndexDesc(n)));
  }

  std::ostringstream& FOut;
  std::string FIndent;
  std::string FOwnDatabase;
};

}  // namespace

// Starts with no indent. Every line ends in a line feed, the last one too, so an expected raw
// string must close on a line of its own.
std::string DumpQuery(const TDataQuery& query) {
  std::ostringstream out;
  TQueryDumper(out).Dump(query, "");
  return out.str();
}

}  // namespace tarn::testing

// The SELECT grammar: FROM lists with correlation names, EXCLUSIVE and JOIN
// clauses, the clauses and options of a block, set operations and IN
// sub-queries. Each row is a statement and the root block's dump, or the
// exact parse error.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/DataQuery.h"
#include "engine/sql/SqlConstants.h"
#include "tests/engine/sql/GrammarOutcome.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The first lines of a root SELECT's dump.
std::string SelectHead(int top = -1) {
  // The fixed part is what a root block shows: role 0, set operation 0, no live request and max
  // rows 0. Set members and sub-queries further down dump max rows -1 instead, so this head cannot
  // be reused for them. A top of -1 stands for a block without TOP, and TOP 5 gives SelectHead(5).
  return "kind 1 role 0 set operation 0\nlive requested 0 live 0 source cursor 0 max rows 0 top " +
         std::to_string(top) + "\n";
}

// The position is where the parser gives up, counted from 1. When the text simply runs out it is
// the column just after the last character: "SELECT a FROM" has 13 characters, so its missing
// table name is reported at column 14.
std::string Refused(const std::string& message, std::int32_t line, std::int32_t column) {
  // The suffix brings its own leading space. Messages that already end in "found " therefore get
  // two spaces before "in", and since the comparison is exact, trimming either one would break
  // those rows.
  return ParseRefusal(message + " in SELECT SQL statement", line, column);
}

using SelectGrammar = TGrammarTest;

// A table without a correlation name is dumped under its own name ("Memory/t as t"), and one
// written without a database gets Memory. EXCLUSIVE is accepted after a bare table name or after a
// correlation name written without AS, and also after AS when the table is the joined one, as with
// "JOIN u AS b EXCLUSIVE". The joins flag depends on having more than one table, so the comma list
// at the end sets it although no JOIN is written.
TEST_F(SelectGrammar, TableReferencesAndCorrelationNames) {
  const TGrammarCase cases[] = {
      {"SELECT a FROM t b EXCLUSIVE", SelectHead() + "table 1 position 0 Memory/t as b exclusive\n"
                                                     "column 0 \"a\" from a: a\n"},
      // After a name written with AS nothing takes EXCLUSIVE.
      {"SELECT a FROM t AS b EXCLUSIVE", Refused("Expected end of statement but instead found EXCLUSIVE", 1, 22)},
      {"SELECT a FROM t EXCLUSIVE JOIN u AS b EXCLUSIVE ON t.a = b.a",
       SelectHead() + "flags: joins\n"
                      "table 1 position 0 Memory/t as t exclusive\n"
                      "table 2 position 0 Memory/u as b exclusive\n"
                      "join clause 1 b on t.a = b.a\n"
                      "column 0 \"a\" from a: a\n"},
      // RANGE is never a correlation name; JOINOPTIMIZECOSTS is one.
      {"SELECT a FROM t RANGE", Refused("Expected end of statement but instead found RANGE", 1, 17)},
      {"SELECT a FROM t JOINOPTIMIZECOSTS", SelectHead() + "table 1 position 0 Memory/t as JOINOPTIMIZECOSTS\n"
                                                           "column 0 \"a\" from a: a\n"},
      {"SELECT a FROM [db]\\t AS [x y]", SelectHead() + "table 1 position 0 db/t as x y\n"
                                                        "column 0 \"a\" from a: a\n"},
      {"SELECT a FROM t AS", Refused("Missing table correlation name", 1, 19)},
      {"SELECT a FROM", Refused("Missing table name", 1, 14)},
      {"SELECT t.*, u.* FROM t, u", SelectHead() + "flags: joins\n"
                                                   "table 1 position 0 Memory/t as t\n"
                                                   "table 2 position 0 Memory/u as u\n"
                                                   "column 0 \"\" from t.*: t.*\n"
                                                   "column 0 \"\" from u.*: u.*\n"},
  };
  Check(cases);
}

// Tables collide on the name they go by in the block, which is the correlation name if there is
// one: "t x, u x" clashes on x although the tables differ. In "SELECT * FROM t, t" the tables
// stand at columns 15 and 18, and the error names 15, the earlier one. The accepted row goes by t
// and u.
TEST_F(SelectGrammar, DuplicateCorrelationNamesAreRefusedAtTheEarlierTable) {
  const TGrammarCase cases[] = {
      {"SELECT * FROM t, t", Refused("Duplicate table or table correlation name t", 1, 15)},
      {"SELECT a FROM t JOIN t ON t.a = 1", Refused("Duplicate table or table correlation name t", 1, 15)},
      {"SELECT a FROM t x, u x", Refused("Duplicate table or table correlation name x", 1, 15)},
      {"SELECT a FROM t, T AS u", SelectHead() + "flags: joins\n"
                                                 "table 1 position 0 Memory/t as t\n"
                                                 "table 2 position 0 Memory/T as u\n"
                                                 "column 0 \"a\" from a: a\n"},
  };
  Check(cases);
}

// The number after "join clause" is the kind of join: 1 for JOIN and INNER JOIN, 2 for LEFT, 3 for
// RIGHT, with OUTER changing nothing in the LEFT row. INNER and LEFT straight after a table start
// a join and do not name the table, so "t INNER u" fails at u, where JOIN has to stand.
TEST_F(SelectGrammar, JoinClauses) {
  // The condition of ON runs on until a word that can end it. LEFT, RIGHT and INNER do, but FULL
  // does not, so in that place it is refused as part of the expression, at its own column 37.
  // Parentheses around joins leave no trace in the dump: the nested row lists tables and join
  // clauses flat, in the order written. An unclosed one is reported past the end of the text, at
  // column 39 after 38 characters, and a surplus one at the parenthesis itself.
  const TGrammarCase cases[] = {
      {"SELECT a FROM t LEFT OUTER JOIN u ON t.a = u.a RIGHT JOIN v ON u.b = v.b INNER JOIN w ON v.c = w.c",
       SelectHead() + "flags: joins\n"
                      "table 1 position 0 Memory/t as t\n"
                      "table 2 position 0 Memory/u as u\n"
                      "table 3 position 0 Memory/v as v\n"
                      "table 4 position 0 Memory/w as w\n"
                      "join clause 2 u on t.a = u.a\n"
                      "join clause 3 v on u.b = v.b\n"
                      "join clause 1 w on v.c = w.c\n"
                      "column 0 \"a\" from a: a\n"},
      {"SELECT a FROM t INNER u", Refused("Expected JOIN but instead found u", 1, 23)},
      {"SELECT a FROM t LEFT u", Refused("Expected JOIN but instead found u", 1, 22)},
      // Only EXCLUSIVE and ON end a joined table: WHERE names it here.
      {"SELECT a FROM t JOIN u WHERE t.a = u.a", Refused("Expected ON but instead found t", 1, 30)},
      // There is no FULL join.
      {"SELECT a FROM t JOIN u ON t.a = u.a FULL JOIN v ON u.a = v.a",
       Refused("Invalid expression FULL found ", 1, 37)},
      {"SELECT a FROM t JOIN u ON t.a = u.a FULL OUTER JOIN v ON u.a = v.a",
       Refused("Invalid expression FULL found ", 1, 37)},
      // Right after the first table FULL is its correlation name.
      {"SELECT a FROM t FULL JOIN u ON t.a = u.a", SelectHead() + "flags: joins\n"
                                                                  "table 1 position 0 Memory/t as FULL\n"
                                                                  "table 2 position 0 Memory/u as u\n"
                                                                  "join clause 1 u on t.a = u.a\n"
                                                                  "column 0 \"a\" from a: a\n"},
      {"SELECT a FROM ((t JOIN u ON t.a = u.a) JOIN v ON u.a = v.a)", SelectHead() +
                                                                          "flags: joins\n"
                                                                          "table 1 position 0 Memory/t as t\n"
                                                                          "table 2 position 0 Memory/u as u\n"
                                                                          "table 3 position 0 Memory/v as v\n"
                                                                          "join clause 1 u on t.a = u.a\n"
                                                                          "join clause 1 v on u.a = v.a\n"
                                                                          "column 0 \"a\" from a: a\n"},
      {"SELECT a FROM ((t JOIN u ON t.a = u.a)", Refused("Missing )", 1, 39)},
      {"SELECT a FROM t JOIN u ON t.a = u.a)", Refused("Expected end of statement but instead found )", 1, 36)},
      // ON takes "?" markers but no sub-query.
      {"SELECT a FROM t JOIN u ON t.a IN (SELECT b FROM v)", Refused("Invalid expression SELECT found ", 1, 35)},
  };
  Check(cases);
}

// The first row puts the clauses and options in the order the grammar wants them, so a new option
// has to be tried in its proper place. In the dump "#2" is an item given by position and a plain
// name is an item given by column. A select item that is more than a column has no name yet at
// this stage unless it has an alias: "c + 1" dumps as "" while 'k' AS [Kind] dumps as "Kind".
TEST_F(SelectGrammar, ClausesAndOptions) {
  // 65537 is 65536 + 1, so its low 16 bits alone would read as position 1 and silently order by
  // the first column. The dump keeps the whole number and shows it without the "#". TOP 2147483647
  // is the largest signed 32-bit value and is still accepted; the refusals below take 4294967295.
  // @@IDENTITY stands alone, without FROM, and so leaves neither a table nor a column line.
  const TGrammarCase cases[] = {
      {"SELECT DISTINCT a AS x, t.b y, c + 1, 'k' AS [Kind] FROM t WHERE a = 1 GROUP BY a, 2 HAVING b > 1 "
       "ORDER BY a DESC, 2 ASC NOCASE TOP 10 LOCALE CODE 0 ENCRYPTED WITH '' NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
       SelectHead(10) + "flags: distinct where group-by having order-by order-by-nocase expressions nojoinoptimize "
                        "joinoptimizecosts\n"
                        "locale 0\n"
                        "encrypted 0\n"
                        "table 1 position 0 Memory/t as t\n"
                        "column 0 \"x\" from a: a\n"
                        "column 0 \"y\" from t.b: t.b\n"
                        "column 0 \"\" expression: c + 1\n"
                        "column 0 \"Kind\" expression: 'k'\n"
                        "group by a\n"
                        "group by #2\n"
                        "order by a desc\n"
                        "order by #2\n"
                        "where: a = 1\n"
                        "having: b > 1\n"},
      // A position that does not fit the item's field is not cut down to
      // one that does; preparation checks it against the select list.
      {"SELECT ALL a FROM t ORDER BY 65537", SelectHead() + "flags: order-by\n"
                                                            "table 1 position 0 Memory/t as t\n"
                                                            "column 0 \"a\" from a: a\n"
                                                            "order by 65537\n"},
      {"SELECT a FROM t TOP 2147483647", SelectHead(2147483647) + "table 1 position 0 Memory/t as t\n"
                                                                  "column 0 \"a\" from a: a\n"},
      {"SELECT @@IDENTITY", SelectHead() + "flags: identity\n"},
  };
  Check(cases);
}

// The rows go from the select list through FROM to the clauses, and the error sits at the first
// token that cannot continue the statement, not at the start of the clause. In "SELECT a b c FROM
// t" b is taken as the alias of a, so c at column 12 is the token refused.
TEST_F(SelectGrammar, Refusals) {
  // Options have a fixed order: TOP is fine by itself but not after NOJOINOPTIMIZE, where the
  // statement counts as finished. ORDER BY items are a column name or a whole-number position and
  // no more. With "ORDER BY a + 1" the item ends after a, which leaves the + at column 28
  // unexpected, while a function or 1.5 is refused as the item itself. Aggregates are not allowed
  // in WHERE, nor LIKE in HAVING.
  const TGrammarCase cases[] = {
      // TOP is an option after FROM: here it is a column whose alias would
      // have to be a name.
      {"SELECT TOP 5 a FROM t", Refused("Expected FROM but instead found 5", 1, 12)},
      {"SELECT a FROM t TOP 4294967295", Refused("Expected Integer but instead found 4294967295", 1, 21)},
      {"SELECT a FROM t NOJOINOPTIMIZE TOP 5", Refused("Expected end of statement but instead found TOP", 1, 32)},
      {"SELECT a", Refused("Missing FROM", 1, 9)},
      {"SELECT a AS 5 FROM t", Refused("Expected column name but instead found 5", 1, 13)},
      {"SELECT a b c FROM t", Refused("Expected FROM but instead found c", 1, 12)},
      {"SELECT ? FROM t", Refused("Invalid expression ? found ", 1, 8)},
      {"SELECT @ IDENTITY", Refused("Expected @ but instead found IDENTITY", 1, 10)},
      {"SELECT @@ID", Refused("Expected IDENTITY but instead found ID", 1, 10)},
      {"SELECT @@IDENTITY FROM t", Refused("Expected end of statement but instead found FROM", 1, 19)},
      {"SELECT a FROM t WHERE SUM(a) > 1", Refused("Invalid expression SUM found ", 1, 23)},
      {"SELECT a FROM t GROUP a", Refused("Expected BY but instead found a", 1, 23)},
      {"SELECT a FROM t GROUP BY a HAVING a LIKE 'x'", Refused("Invalid expression LIKE found ", 1, 37)},
      {"SELECT a FROM t ORDER a", Refused("Expected BY but instead found a", 1, 23)},
      {"SELECT a FROM t ORDER BY a + 1", Refused("Expected end of statement but instead found +", 1, 28)},
      {"SELECT a FROM t ORDER BY UPPER(a)",
       Refused("Expected column name, or constant value but instead found UPPER", 1, 26)},
      {"SELECT a FROM t ORDER BY 1.5",
       Refused("Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 1.5", 1, 26)},
  };
  Check(cases);
}

TEST_F(SelectGrammar, ErrorsCountFromWhereTheStatementStarts) {
  struct TCase {
    std::string Sql;
    std::int32_t Line;
    std::int32_t Column;
    std::string Outcome;
  };
  const TCase cases[] = {
      {"SELECT * FROM t, t", 3, 5, Refused("Duplicate table or table correlation name t", 3, 19)},
      {"SELECT *\n  FROM t, t", 3, 5, Refused("Duplicate table or table correlation name t", 4, 8)},
      {"SELECT TOP 5 a FROM t", 3, 5, Refused("Expected FROM but instead found 5", 3, 16)},
  };
  for (const TCase& c : cases) EXPECT_EQ(Outcome(c.Sql, c.Line, c.Column), c.Outcome) << c.Sql;
}

TEST_F(SelectGrammar, SelectItems) {
  // A successful outcome is a dump beginning with "kind 1" and a refusal is an error text, so
  // finding it at offset 0 proves that the parse went through. This has to be an ASSERT: the lines
  // below read the tree through Root() and would make no sense after a refusal.
  ASSERT_EQ(Outcome("SELECT SUM(b) AS s, SUM(b) * 2, COUNT(*) FROM t").find("kind 1"), 0u);
  const TDataQuery& root = Root();
  ASSERT_EQ(root.ResultFields.size(), 3u);
  const TResultColumn& sum = *root.ResultFields[0];
  EXPECT_EQ(sum.Text, "SUM(b)");
  EXPECT_EQ(sum.ResultName, "s");
  // A lone aggregate is not marked as containing one. The mark is for an expression built around
  // an aggregate, such as SUM(b) * 2 below, which is computed from the aggregate's result.
  EXPECT_FALSE(sum.ContainsAggregates);
  const TResultColumn& twice = *root.ResultFields[1];
  EXPECT_EQ(twice.Text, "SUM(b) * 2");
  EXPECT_TRUE(twice.IsExpression);
  EXPECT_TRUE(twice.ContainsAggregates);
  EXPECT_EQ(root.ResultFields[2]->Text, "COUNT(*)");
  // These two flags belong to the block and sum up its items: SUM(b) or COUNT(*) accounts for the
  // first, SUM(b) * 2 for the second.
  EXPECT_TRUE(root.HasAggregates);
  EXPECT_TRUE(root.HasExpressions);
}

// The block before the first UNION is the root, and the blocks after it hang below it as numbered
// members, each dumped with an indent of two. An ORDER BY after the last member is stored in the
// root, so it shows up among the root's lines and is missing from the member's text, which stops
// at "FROM u". A statement wholly in parentheses has to close after a single block, which is why
// UNION at column 18 is refused there.
TEST_F(SelectGrammar, SetOperations) {
  // Set operation 1 is UNION. It is recorded in the member it introduces, while the root keeps 0.
  const std::string member = "  kind 1 role 0 set operation 1\n";
  const TGrammarCase cases[] = {
      // Only a SELECT can be a member.
      {"SELECT a FROM t UNION DELETE FROM u", Refused("Expected SELECT but instead found DELETE", 1, 23)},
      {"SELECT a FROM t UNION SELECT a FROM u UNION", Refused("Missing SELECT", 1, 44)},
      {"SELECT a FROM t UNION SELECT a INTO x FROM u", Refused("Invalid expression INTO found ", 1, 32)},
      // ORDER BY ends the first block's part; after the members it orders
      // the combined result, and nothing may follow it but options.
      {"SELECT a FROM t ORDER BY 1 UNION SELECT a FROM u",
       Refused("Expected end of statement but instead found UNION", 1, 28)},
      {"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1 UNION SELECT a FROM v",
       Refused("Expected end of statement but instead found UNION", 1, 50)},
      {"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1",
       SelectHead() +
           "flags: order-by\n"
           "table 1 position 0 Memory/t as t\n"
           "column 0 \"a\" from a: a\n"
           "order by #1\n"
           "set member 1:\n" +
           member +
           "  text: SELECT a FROM u\n"
           "  live requested 1 live 0 source cursor 0 max rows -1 top -1\n"
           "  table 1 position 0 Memory/u as u\n"
           "  column 0 \"a\" from a: a\n"},
      // A member's own options come first: TOP here is the member's ...
      {"SELECT a FROM t UNION SELECT a FROM u TOP 5",
       SelectHead() +
           "table 1 position 0 Memory/t as t\n"
           "column 0 \"a\" from a: a\n"
           "set member 1:\n" +
           member +
           "  text: SELECT a FROM u TOP 5\n"
           "  live requested 1 live 0 source cursor 0 max rows -1 top 5\n"
           "  table 1 position 0 Memory/u as u\n"
           "  column 0 \"a\" from a: a\n"},
      // ... after the combined ORDER BY it is the combined result's.
      {"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1 TOP 5",
       SelectHead(5) +
           "flags: order-by\n"
           "table 1 position 0 Memory/t as t\n"
           "column 0 \"a\" from a: a\n"
           "order by #1\n"
           "set member 1:\n" +
           member +
           "  text: SELECT a FROM u\n"
           "  live requested 1 live 0 source cursor 0 max rows -1 top -1\n"
           "  table 1 position 0 Memory/u as u\n"
           "  column 0 \"a\" from a: a\n"},
      {"(SELECT a FROM t UNION SELECT a FROM u)", Refused("Expected ) but instead found UNION", 1, 18)},
  };
  Check(cases);
}

// DISTINCT adds nothing to the bare word, so both spellings must yield the same operation, and ALL
// must yield the other one. The words are used twice in each statement to cover a member in
// parentheses and one without.
TEST_F(SelectGrammar, SetOperationWords) {
  const struct {
    const char* Words;
    std::uint8_t Operation;
  } cases[] = {
      {"UNION", setop::Union},         {"UNION ALL", setop::UnionAll},         {"UNION DISTINCT", setop::Union},
      {"INTERSECT", setop::Intersect}, {"INTERSECT ALL", setop::IntersectAll}, {"INTERSECT DISTINCT", setop::Intersect},
      {"EXCEPT", setop::Except},       {"EXCEPT ALL", setop::ExceptAll},       {"EXCEPT DISTINCT", setop::Except},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Words);
    // For UNION ALL this gives "SELECT a FROM t UNION ALL (SELECT b FROM u) UNION ALL SELECT c
    // FROM v".
    const std::string sql =
        std::string("SELECT a FROM t ") + c.Words + " (SELECT b FROM u) " + c.Words + " SELECT c FROM v";
    // A failure here leaves the whole test, not just this round, because the tree read next would
    // not be the one for these words.
    ASSERT_EQ(Outcome(sql).find("kind 1"), 0u);
    ASSERT_EQ(Root().SetQueries.size(), 2u);
    for (const auto& member : Root().SetQueries) {
      EXPECT_EQ(member->SetOperation, c.Operation);
      EXPECT_TRUE(member->RequestLive);
      // The list of members is flat: the third SELECT has the root as its parent and not the
      // second SELECT, although it is written after it.
      EXPECT_EQ(member->ParentQuery, &Root());
    }
    EXPECT_TRUE(Root().SetQueries[0]->Parenthesized);
    EXPECT_FALSE(Root().SetQueries[1]->Parenthesized);
  }
}

TEST_F(SelectGrammar, NamesBelongToTheBlockTheyAreWrittenIn) {
  // The combined ORDER BY follows the members: its names are the first
  // block's again, as are the IN sub-queries of a later condition.
  ASSERT_EQ(Outcome("SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b = c) UNION SELECT d FROM v ORDER BY a")
                .find("kind 1"),
            0u);
  // The statement holds three blocks: the root on t, its IN sub-query on u and the UNION member on
  // v. An owner that was not put back after a nested block would make later names resolve against
  // the wrong tables. The at() calls below throw when an element is missing, so a wrong tree fails
  // the test instead of reading past the end.
  const TDataQuery& root = Root();
  const TDataQuery& member = *root.SetQueries.at(0);
  const TDataQuery& subQuery = *root.SubQueries.at(0);
  EXPECT_EQ(OwnerQuery(root.ResultFields.at(0)->Expression->Owner), &root);
  EXPECT_EQ(OwnerQuery(root.OrderByFields.at(0)->Expression->Owner), &root);
  // Argument 0 of IN is the tested operand, here the column a. It belongs to the outer block
  // although the sub-query follows inside the same expression.
  const TExpToken* inOperand = root.WhereCondition->GetArgument(0);
  ASSERT_NE(inOperand, nullptr);
  EXPECT_EQ(OwnerQuery(inOperand->Owner), &root);
  // The right side of "b = c" is c. The parser gives it to the sub-query without asking whether u
  // has such a column.
  EXPECT_EQ(OwnerQuery(subQuery.WhereCondition->Right()->Owner), &subQuery);
  EXPECT_EQ(OwnerQuery(member.ResultFields.at(0)->Expression->Owner), &member);
  // The sub-query was written before UNION, so it stays with the root and must not move to the
  // member.
  EXPECT_TRUE(member.SubQueries.empty());
  EXPECT_EQ(subQuery.ParentQuery, &root);
  EXPECT_EQ(member.ParentQuery, &root);
}

TEST_F(SelectGrammar, InSubQueries) {
  // The lines the accepted IN rows have in common. The "where:" line is left to the rows because
  // it repeats the sub-query's text, which differs from row to row.
  const std::string outer = SelectHead() +
                            "flags: where\n"
                            "table 1 position 0 Memory/t as t\n"
                            "column 0 \"a\" from a: a\n";
  // Role 2 marks the block as an IN sub-query; a set member has role 0 even when it sits inside
  // one, as the UNION row shows.
  const std::string subQueryHead =
      "sub-query 1:\n"
      "  kind 1 role 2 set operation 0\n";
  const std::string live = "  live requested 1 live 0 source cursor 0 max rows -1 top -1\n";
  // A sub-query's text runs to its closing parenthesis and takes in its ORDER BY and its members.
  // With a UNION inside, the implied order goes to the sub-query's first block and not to the
  // member, just as a written ORDER BY after the members would. INTO is refused at its own column
  // 38, since a sub-query has no target.
  const TGrammarCase cases[] = {
      // Without an ORDER BY of its own a sub-query is ordered by its first
      // column.
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u)", outer + "where: a IN (SELECT b FROM u)\n" + subQueryHead +
                                                           "  text: SELECT b FROM u\n" + live +
                                                           "  flags: order-by implied-order-by\n"
                                                           "  table 1 position 0 Memory/u as u\n"
                                                           "  column 0 \"b\" from b: b\n"
                                                           "  order by #1\n"},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u ORDER BY b DESC)",
       outer + "where: a IN (SELECT b FROM u ORDER BY b DESC)\n" + subQueryHead +
           "  text: SELECT b FROM u ORDER BY b DESC\n" + live +
           "  flags: order-by\n"
           "  table 1 position 0 Memory/u as u\n"
           "  column 0 \"b\" from b: b\n"
           "  order by b desc\n"},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v)",
       outer + "where: a IN (SELECT b FROM u UNION SELECT c FROM v)\n" + subQueryHead +
           "  text: SELECT b FROM u UNION SELECT c FROM v\n" + live +
           "  flags: order-by implied-order-by\n"
           "  table 1 position 0 Memory/u as u\n"
           "  column 0 \"b\" from b: b\n"
           "  order by #1\n"
           "  set member 1:\n"
           "    kind 1 role 0 set operation 1\n"
           "    text: SELECT c FROM v\n"
           "    live requested 1 live 0 source cursor 0 max rows -1 top -1\n"
           "    table 1 position 0 Memory/v as v\n"
           "    column 0 \"c\" from c: c\n"},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u UNION DELETE FROM v)",
       Refused("Expected SELECT but instead found DELETE", 1, 51)},
      // Only the statement's own block writes its result into a table.
      {"SELECT a FROM t WHERE a IN (SELECT * INTO x FROM u)", Refused("Invalid expression INTO found ", 1, 38)},
      {"SELECT * INTO x FROM t", SelectHead() + "target: x\n"
                                                "table 1 position 0 Memory/t as t\n"
                                                "column 0 \"\" from *: *\n"},
  };
  Check(cases);
}

TEST_F(SelectGrammar, TheImpliedOrderIsTheFirstColumnAscending) {
  ASSERT_EQ(Outcome("SELECT a FROM t WHERE a IN (SELECT b, c FROM u)").find("kind 1"), 0u);
  const TDataQuery& subQuery = *Root().SubQueries.at(0);
  EXPECT_FALSE(subQuery.OrderByNoCase);
  ASSERT_EQ(subQuery.OrderByFields.size(), 1u);
  // The implied item has to look like a written "ORDER BY 1", with the text "1", position 1 and an
  // integer constant as its expression. Later steps can then treat both alike, and only the
  // implied-order-by flag in the dump tells them apart.
  const TOrderByField& item = *subQuery.OrderByFields[0];
  EXPECT_EQ(item.Text, "1");
  EXPECT_EQ(item.Position, 1);
  EXPECT_FALSE(item.Descending);
  ASSERT_NE(item.Expression, nullptr);
  EXPECT_EQ(item.Expression->Kind, tk::ConstantValue);
  EXPECT_EQ(item.Expression->DataType, dt::Integer);
  EXPECT_EQ(item.Expression->GetIntegerValue(), 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

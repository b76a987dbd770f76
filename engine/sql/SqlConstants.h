// The numbers every part of the SQL engine shares: statement kinds, the role
// of a nested block, set operations, aggregate kinds, join types, what each
// clause lets an expression contain, and the model's limits.
#pragma once

#include <cstdint>

#include "engine/expr/ExpressionParser.h"

namespace tarn {

// Statement kinds, chosen by the leading words.
namespace sk {
constexpr std::uint8_t None = 0;
constexpr std::uint8_t Select = 1;
constexpr std::uint8_t Insert = 2;
constexpr std::uint8_t Update = 3;
constexpr std::uint8_t Delete = 4;
constexpr std::uint8_t CreateTable = 5;
constexpr std::uint8_t AlterTable = 6;
constexpr std::uint8_t EmptyTable = 7;
constexpr std::uint8_t OptimizeTable = 8;
constexpr std::uint8_t ExportTable = 9;
constexpr std::uint8_t ImportTable = 10;
constexpr std::uint8_t VerifyTable = 11;
constexpr std::uint8_t RepairTable = 12;
constexpr std::uint8_t UpgradeTable = 13;
constexpr std::uint8_t DropTable = 14;
constexpr std::uint8_t RenameTable = 15;
constexpr std::uint8_t CreateIndex = 16;
constexpr std::uint8_t DropIndex = 17;
constexpr std::uint8_t StartTransaction = 18;
constexpr std::uint8_t Rollback = 19;
constexpr std::uint8_t Commit = 20;
}  // namespace sk

// What a block is to the block that holds it.
namespace role {
// The statement's own block, or a member of a set operation.
constexpr std::uint8_t Statement = 0;
// The SELECT that feeds an INSERT.
constexpr std::uint8_t InsertSource = 1;
// An IN or NOT IN sub-query of an expression.
constexpr std::uint8_t InSubQuery = 2;
}  // namespace role

// How a set-operation member joins the block before it.
namespace setop {
constexpr std::uint8_t None = 0;
constexpr std::uint8_t Union = 1;
constexpr std::uint8_t UnionAll = 2;
constexpr std::uint8_t Intersect = 3;
constexpr std::uint8_t IntersectAll = 4;
constexpr std::uint8_t Except = 5;
constexpr std::uint8_t ExceptAll = 6;
}  // namespace setop

// Aggregate kinds of a result column (7 is unused).
namespace agg {
constexpr std::uint8_t None = 0;
constexpr std::uint8_t Sum = 1;
constexpr std::uint8_t RunSum = 2;
constexpr std::uint8_t Min = 3;
constexpr std::uint8_t Max = 4;
constexpr std::uint8_t Avg = 5;
constexpr std::uint8_t StdDev = 6;
constexpr std::uint8_t Count = 8;
}  // namespace agg

// Join types. A right outer join exists only until preparation turns it
// into a left outer join the other way round.
namespace jt {
constexpr std::uint8_t Cartesian = 0;
constexpr std::uint8_t Inner = 1;
constexpr std::uint8_t LeftOuter = 2;
constexpr std::uint8_t RightOuter = 3;
}  // namespace jt

// What an expression may contain in each clause (parse flags of the
// expression parser). Predicates (LIKE, BETWEEN, IN lists, IS NULL) are
// refused in HAVING and in the item clauses.
namespace pp {
constexpr std::uint8_t SelectItem = pf::Aggregates | pf::Star | pf::Predicates | pf::QualifiedNames;       // 39
constexpr std::uint8_t Where = pf::Predicates | pf::Parameters | pf::SubQueries | pf::QualifiedNames;     // 60
constexpr std::uint8_t On = pf::Predicates | pf::Parameters | pf::QualifiedNames;                         // 44
constexpr std::uint8_t Having = pf::Aggregates | pf::QualifiedNames;                                      // 33
constexpr std::uint8_t GroupOrder = pf::QualifiedNames;                                                   // 32
constexpr std::uint8_t InsertValue = pf::Parameters;                                                      // 8
constexpr std::uint8_t UpdateValue = pf::Parameters | pf::QualifiedNames;                                 // 40
constexpr std::uint8_t Ddl = 0;
static_assert(SelectItem == 39 && Where == 60 && On == 44 && Having == 33 && GroupOrder == 32 &&
              InsertValue == 8 && UpdateValue == 40);
}  // namespace pp

// Limits of the model.
namespace sqllimit {
// Column descriptors of a new or altered table (numbered from 1).
constexpr std::size_t MaxNewFields = 1024;
// Index descriptors of a new or altered table, the primary index included.
constexpr std::size_t MaxNewIndexes = 31;
// Columns of a select list.
constexpr std::size_t MaxResultColumns = 1024;
// Texts of the model are short strings.
constexpr std::size_t MaxShortText = 255;
}  // namespace sqllimit

}  // namespace tarn

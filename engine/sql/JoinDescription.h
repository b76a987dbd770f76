// The join tree of a block as one text for the query plan: the driver
// table, then every join of every table in order, each after an empty line.
#pragma once

#include <string>

namespace tarn {

class TDataQuery;

// "The driver table is the <name> table (<correlation>)", then per join
// CR LF CR LF and "The <source> table (<correlation>) is joined to the
// <target> table (<correlation>)" followed by " with a CARTESIAN JOIN", or
// by " with the <join type> expression:", CR LF CR LF and the condition's
// SQL text with " AND " and the target's per-row condition when it has one
// (the per-row condition alone when the join has no condition). Empty for
// a block without tables.
std::string DescribeJoins(const TDataQuery& query);

}  // namespace tarn

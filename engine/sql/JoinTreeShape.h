// TJoinTreeShape: the shape of a block's join tree at one moment, to put
// back an attempt that did not work out (a join the WHERE could not place,
// a join order the optimiser rejected): the table order and ordinals, and
// which joins each table holds, in order, with their direction and type.
//
// The non-cartesian joins are the same objects afterwards: one turned round
// since is turned back (its comparisons transposed again), one hung lower
// goes back to its source, and one made since is freed. Cartesian joins
// carry nothing but their ends and are made anew.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class TDataQuery;
class TJoin;
class TSourceTable;

class TJoinTreeShape {
 public:
  explicit TJoinTreeShape(const TDataQuery& query);

  void Restore(TDataQuery& query) const;

 private:
  struct TEdge {
    // Nil for a cartesian join.
    TJoin* Join = nullptr;
    TSourceTable* To = nullptr;
    std::uint8_t JoinType = 0;
  };
  struct TTableShape {
    TSourceTable* Table = nullptr;
    std::uint16_t Ordinal = 0;
    std::uint16_t Position = 0;
    std::vector<TEdge> Joins;
  };

  std::vector<TTableShape> FTables;
};

}  // namespace tarn

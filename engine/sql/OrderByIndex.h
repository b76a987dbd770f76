// TOrderByIndex: whether an index of a SELECT block's driver table already
// delivers the rows in ORDER BY order, so that a live result can show the
// table through that index, and a canned result with TOP can stop once it
// holds its first n rows.
#pragma once

#include <cstdint>
#include <span>

#include "engine/storage/IndexDescriptor.h"

namespace tarn {

class TDataQuery;

// One field of the key an ORDER BY asks for: a field number of the driver
// table, its direction, and whether it holds strings (whose order depends
// on the index's case option).
struct TWantedKeyField {
  std::int16_t FieldNumber = 0;
  bool Descending = false;
  bool IsString = false;
};

class TOrderByIndex {
 public:
  explicit TOrderByIndex(TDataQuery& query);

  // Clears the block's ORDER BY index state and, with an ORDER BY, looks
  // for an index of the first source table whose leading fields are the
  // ORDER BY columns (the primary index first, then the secondary ones in
  // number order); the first that matches serves the ORDER BY. A computed
  // ORDER BY column (an expression or an aggregate) marks the ORDER BY as
  // computed, and no index is sought then, nor for a block with
  // set-operation members, whose rows are merged after they are made.
  void FindOrderByIndex();

  // The index's leading key fields are the wanted ones (more index fields
  // may follow); its case option is the wanted one when a string field is
  // among them; with compareDescending every field's direction agrees.
  static bool IndexMatchesFields(const TIndexDescriptor& index, std::span<const TWantedKeyField> wanted,
                                 bool caseInsensitive, bool compareDescending);

 private:
  TDataQuery& FQuery;
};

}  // namespace tarn

// Makes a chosen write of a table fail, through the engine's before-write
// trigger, the way a full disk or a lock conflict would make it fail in the
// middle of a command: the real engine refuses the write and a transaction
// around it really rolls back.
//
//   TFailingWrites failing("item", TWriteKind::Insert);  // the next insert
//   ... OK in the item dialog: the post fails, the stock stays ...
//
// The trigger event of Kind is the test's while this lives (one per kind at
// a time); it is cleared when this goes.
#pragma once

#include <string>

namespace belvane::testing {

enum class TWriteKind { Insert, Update, Delete };

class TFailingWrites {
 public:
  inline static const char* const kMessage = "Write made to fail";

  // The Nth write (1: the next one) of Kind to Table, counted from now,
  // fails with kMessage; the writes before and after it go through. Table
  // names compare without case.
  TFailingWrites(std::string table, TWriteKind kind, int nth = 1);
  ~TFailingWrites();
  TFailingWrites(const TFailingWrites&) = delete;
  TFailingWrites& operator=(const TFailingWrites&) = delete;

  // The writes of Kind to Table seen so far, the failed one included.
  int Seen() const { return FSeen; }

 private:
  void SetTrigger(bool on);

  std::string FTable;
  TWriteKind FKind;
  int FNth;
  int FSeen = 0;
};

}  // namespace belvane::testing

#include "app/records/DatabaseTransaction.h"

#include "app/widgets/Guarded.h"
#include "engine/components/TarnDatabase.h"

namespace belvane {

TDatabaseTransaction::TDatabaseTransaction(tarn::TTarnDatabase& database) : FDatabase(database) {
  FDatabase.StartTransaction();
}

TDatabaseTransaction::~TDatabaseTransaction() {
  if (FDone) return;
  RunGuarded([&] {
    // A commit that failed may already have ended the transaction.
    if (FDatabase.InTransaction()) FDatabase.Rollback();
  });
}

void TDatabaseTransaction::Commit() {
  FDatabase.Commit(true);
  FDone = true;
}

}  // namespace belvane

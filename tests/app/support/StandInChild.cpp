/*
 * Opens a customer table with the widget and reports its making and freeing into the caller's
 * counts, which must outlive it.
 */
#include "app/support/StandInChild.h"

#include "app/shell/DatabaseSetup.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {

TStandInChild::TStandInChild(TStandInCounts& counts, QWidget* parent)
    : QWidget(parent), FCounts(counts), FTable(std::make_unique<tarn::TTarnTable>()) {
  setObjectName("StandInChild");
  FTable->SetDatabaseName(kDatabaseName);
  FTable->SetSessionName(kSessionName);
  FTable->SetTableName("customer");
  FTable->Open();
  ++FCounts.Created;
}

TStandInChild::~TStandInChild() {
  // Members are freed after this body, so FTable is still there to ask.
  FCounts.TableOpenAtDestruction = FTable->GetActive();
  ++FCounts.Destroyed;
}

}  // namespace belvane::testing

#include "app/support/StandInChild.h"

#include "engine/components/TarnTable.h"

namespace belvane::testing {

TStandInChild::TStandInChild(TStandInCounts& counts, QWidget* parent)
    : QWidget(parent), FCounts(counts), FTable(std::make_unique<tarn::TTarnTable>()) {
  setObjectName("StandInChild");
  FTable->SetDatabaseName("BelvaneDB");
  FTable->SetSessionName("Default");
  FTable->SetTableName("customer");
  FTable->Open();
  ++FCounts.Created;
}

TStandInChild::~TStandInChild() {
  FCounts.TableOpenAtDestruction = FTable->GetActive();
  ++FCounts.Destroyed;
}

}  // namespace belvane::testing

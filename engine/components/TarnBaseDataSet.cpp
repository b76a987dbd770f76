// The base of the engine's datasets: the cursor holder and the field
// definitions of engine fields.
#include "engine/components/TarnBaseDataSet.h"

namespace tarn {

TTarnBaseDataSet::TTarnBaseDataSet(dataset::TComponent* owner) : dataset::TDataSet(owner) {}

TTarnBaseDataSet::~TTarnBaseDataSet() = default;

void TTarnBaseDataSet::AddFieldDef(const TEngineFieldDefInfo& info) {
  if (info.DataType == dataset::TFieldType::Unknown) return;
  // The engine numbers an auto-increment field itself: a new record may
  // leave it empty.
  const bool required = info.Required && info.DataType != dataset::TFieldType::AutoInc;
  GetFieldDefs().Add(info.FieldNo, info.Name, info.DataType, info.Size, required);
}

}  // namespace tarn

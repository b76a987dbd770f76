// What the engine dataset does until its filters, searches, key buffers and
// ranges are built on the cursor: the framework's own behaviour, no index
// fields, no key buffers. The files that build them (TarnDataSetFilters.cpp,
// TarnDataSetLocate.cpp, TarnDataSetKeys.cpp) take the place of this one.
#include "engine/components/TarnDataSet.h"

namespace tarn {

void TTarnDataSet::SetFiltered(bool value) { TTarnBaseDataSet::SetFiltered(value); }
void TTarnDataSet::SetFilterText(const std::string& text) { TTarnBaseDataSet::SetFilterText(text); }
void TTarnDataSet::SetFilterOptions(dataset::TFilterOptions options) { TTarnBaseDataSet::SetFilterOptions(options); }
void TTarnDataSet::SetOnFilterRecord(dataset::TFilterRecordEvent handler) {
  TTarnBaseDataSet::SetOnFilterRecord(std::move(handler));
}
bool TTarnDataSet::FindRecord(bool, bool) { return false; }
bool TTarnDataSet::Locate(const std::string&, const dataset::TVariant&, dataset::TLocateOptions) { return false; }
dataset::TVariant TTarnDataSet::Lookup(const std::string&, const dataset::TVariant&, const std::string&) {
  return dataset::TVariant::Null();
}
bool TTarnDataSet::GetIsIndexField(const dataset::TField*) const { return false; }
void TTarnDataSet::Post() { TTarnBaseDataSet::Post(); }
void TTarnDataSet::Cancel() { TTarnBaseDataSet::Cancel(); }
void TTarnDataSet::ActivateFilters() {}
void TTarnDataSet::ForgetFilters() {}
std::uint8_t* TTarnDataSet::GetFilterBuffer() const { return nullptr; }
void TTarnDataSet::LoadIndexFields() {}
void TTarnDataSet::AllocateKeyBuffers() {}
void TTarnDataSet::FreeKeyBuffers() {}
std::uint8_t* TTarnDataSet::GetCurrentKeyRecord() const { return nullptr; }

}  // namespace tarn

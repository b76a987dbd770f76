/*
 * Keeps a table's index definitions and picks the one that can serve a given field list. Lookups
 * by fields first call Update, which has the data set refill an out-of-date list, then test the
 * definitions in turn; lookups by name use the list as it stands. Within one definition the
 * fields, descending fields and options depend on each other, so code that fills one sets the
 * options last.
 */
#include "engine/components/TarnIndexDefs.h"

#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"
#include "engine/base/LocaleText.h"
#include "engine/components/ComponentMessages.h"

namespace tarn {
namespace {

using dataset::TIndexOption;

// The ways of matching a field list that GetIndexForFields tries, in order.
enum class TFieldsMatch { Exact, LeadingFields };

// "Name;City" meets "Name;City;Zip" under LeadingFields: the first 9 characters compare equal and
// the tenth is ';'. Under Exact the longer list fails, and "City;Name" fails under both, since
// field order counts.
bool MatchesFields(const std::string& indexFields, const std::string& fields, TFieldsMatch match) {
  if (indexFields.size() < fields.size()) return false;
  if (CompareShortText(indexFields.substr(0, fields.size()), fields) != 0) return false;
  if (indexFields.size() == fields.size()) return true;
  // "A" leads "A;B", but not "AB": the next character must end a field name.
  return match == TFieldsMatch::LeadingFields && indexFields[fields.size()] == ';';
}

// Descending and expression indexes order keys in a way a range or a
// master link on the plain field values cannot use.
bool CanServeFields(const TTarnIndexDef& index, bool caseInsensitive) {
  const dataset::TIndexOptions options = index.GetOptions();
  if (options.Contains(TIndexOption::Descending) || options.Contains(TIndexOption::Expression)) return false;
  // The case test runs one way: a request that respects letter case also accepts a CaseInsensitive
  // index.
  return !caseInsensitive || options.Contains(TIndexOption::CaseInsensitive);
}

}  // namespace

// ---- TTarnIndexDef ----

std::string TTarnIndexDef::GetFields() const {
  return FOptions.Contains(TIndexOption::Expression) ? std::string() : FFields;
}

void TTarnIndexDef::SetFields(const std::string& fields) {
  // The Expression test matters: an expression index may still hold this same text in FFields, and
  // returning on equal text alone would leave it an expression index.
  if (fields == FFields && !FOptions.Contains(TIndexOption::Expression)) return;
  FOptions.Exclude(TIndexOption::Expression);
  FFields = fields;
}

void TTarnIndexDef::SetDescFields(const std::string& descFields) {
  if (descFields == FDescFields) return;
  if (!descFields.empty()) FOptions.Include(TIndexOption::Descending);
  FDescFields = descFields;
}

void TTarnIndexDef::SetOptions(dataset::TIndexOptions options) {
  if (options == FOptions) return;
  FOptions = options;
  // FFields is copied as it is now, so the fields must be set first. With fields "A;B" and no
  // descending fields, adding Descending gives "A;B"; if "B" was named before, "B" stays.
  if (FOptions.Contains(TIndexOption::Descending) && FDescFields.empty()) FDescFields = FFields;
}

std::string TTarnIndexDef::GetDisplayName() const {
  if (FName.empty() && FOptions.Contains(TIndexOption::Primary)) return "<Primary>";
  return FName;
}

void TTarnIndexDef::Assign(const dataset::TIndexDef& source) {
  SetName(source.GetName());
  SetFields(source.GetFields());
  SetDescFields(source.GetDescFields());
  // Last, because it replaces the whole option set: SetFields has dropped Expression and
  // SetDescFields may have added Descending, and the source's options settle both.
  SetOptions(source.GetOptions());
  SetCompression(TIndexCompression::icNone);
}

void TTarnIndexDef::Assign(const TTarnIndexDef& source) {
  SetName(source.GetName());
  SetFields(source.GetFields());
  SetDescFields(source.GetDescFields());
  SetOptions(source.GetOptions());
  SetCompression(source.GetCompression());
}

void TTarnIndexDef::AssignTo(dataset::TIndexDef& dest) const {
  dest.SetName(FName);
  dest.SetFields(GetFields());
  dest.SetDescFields(FDescFields);
  dest.SetOptions(FOptions);
}

// ---- TTarnIndexDefs ----

TTarnIndexDef& TTarnIndexDefs::Add(const std::string& name, const std::string& fields,
                                   dataset::TIndexOptions options, const std::string& descFields,
                                   TIndexCompression compression) {
  if (IndexOf(name) >= 0) dataset::DatabaseErrorFmt(cmsg::DuplicateIndexName, {name}, &FDataSet);
  // Built apart and appended when complete, so an error on the way leaves the list as it was.
  auto index = std::make_unique<TTarnIndexDef>();
  index->SetName(name);
  index->SetFields(fields);
  index->SetDescFields(descFields);
  // Descending fields have already made the index descending: the options
  // given keep that.
  if (index->GetOptions().Contains(TIndexOption::Descending)) options.Include(TIndexOption::Descending);
  index->SetOptions(options);
  index->SetCompression(compression);
  FItems.push_back(std::move(index));
  return *FItems.back();
}

TTarnIndexDef& TTarnIndexDefs::AddIndexDef() {
  FItems.push_back(std::make_unique<TTarnIndexDef>());
  return *FItems.back();
}

void TTarnIndexDefs::Assign(const TTarnIndexDefs& source) {
  if (&source == this) return;
  std::vector<std::unique_ptr<TTarnIndexDef>> items;
  for (const auto& item : source.FItems) {
    items.push_back(std::make_unique<TTarnIndexDef>());
    items.back()->Assign(*item);
  }
  // The copies replace the list in one step, which destroys the old definitions: pointers and
  // references to them end here. FUpdated keeps its value.
  FItems = std::move(items);
}

int TTarnIndexDefs::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (CompareShortText(FItems[i]->GetName(), name) == 0) return static_cast<int>(i);
  return -1;
}

TTarnIndexDef& TTarnIndexDefs::Find(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) dataset::DatabaseErrorFmt(cmsg::IndexNotFound, {name}, &FDataSet);
  return *FItems[static_cast<std::size_t>(index)];
}

TTarnIndexDef* TTarnIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
  Update();
  // The whole list is tried for an exact match before a leading one counts: asked for "A" with
  // indexes "A;B" and "A" in that order, it returns the second.
  for (const TFieldsMatch match : {TFieldsMatch::Exact, TFieldsMatch::LeadingFields}) {
    for (const auto& index : FItems)
      if (CanServeFields(*index, caseInsensitive) && MatchesFields(index->GetFields(), fields, match))
        return index.get();
  }
  return nullptr;
}

TTarnIndexDef& TTarnIndexDefs::FindIndexForFields(const std::string& fields) {
  TTarnIndexDef* index = GetIndexForFields(fields, false);
  if (index == nullptr) dataset::DatabaseErrorFmt(cmsg::NoIndexForFields, {fields}, &FDataSet);
  return *index;
}

void TTarnIndexDefs::Update() {
  // FUpdated is not set here. Until SetUpdated(true) is called, each lookup by fields asks the
  // data set again.
  if (!FUpdated) FDataSet.UpdateIndexDefs();
}

}  // namespace tarn

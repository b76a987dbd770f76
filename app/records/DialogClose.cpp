/*
 * Ends a dialog by running one of the caller's two actions, or neither when the question is
 * cancelled. The row form of CloseAsking asks HasTypedEntry and hands the answer to the bool form.
 * HasTypedEntry has TakePendingEntry move box text into the row before it reads the modified flag,
 * since text still in a box may not show there.
 */
#include "app/records/DialogClose.h"

#include <exception>

#include "app/shell/UserPrompts.h"
#include "dataset/DataSet.h"

namespace belvane {

const QString kSaveChangesQuestion = "Do you want to save your changes?";

bool TakePendingEntry(dataset::TDataSet& row) {
  try {
    row.UpdateRecord();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void WritePendingEntry(dataset::TDataSet& row) {
  if (row.GetActive() && dataset::IsEditState(row.GetState())) row.UpdateRecord();
}

bool HasTypedEntry(dataset::TDataSet& row) {
  if (!row.GetActive() || !dataset::IsEditState(row.GetState())) return false;
  // A text its field cannot take is typed too; it is checked only when the
  // consultant chooses to save it.
  return !TakePendingEntry(row) || row.GetModified();
}

void CloseAsking(TUserPrompts& prompts, dataset::TDataSet& row, const std::function<void()>& save,
                 const std::function<void()>& discard) {
  CloseAsking(prompts, HasTypedEntry(row), save, discard);
}

void CloseAsking(TUserPrompts& prompts, bool typed, const std::function<void()>& save,
                 const std::function<void()>& discard) {
  if (!typed) return discard();
  switch (prompts.Box(kSaveChangesQuestion, TBoxIcon::Question, TBoxButtons::YesNoCancel)) {
    case TBoxAnswer::Yes: return save();
    case TBoxAnswer::No: return discard();
    // Cancel and every answer other than Yes or No end here with neither action run.
    default: return;
  }
}

}  // namespace belvane

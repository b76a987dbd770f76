/*
 * Opens a lookup list's window for the box beside it and brings the box up to date afterwards.
 */
#include "app/records/LookupListEditing.h"

#include "app/records/LookupFamilies.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmLookupLists.h"
#include "app/widgets/DBLookupCombo.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

void EditLookupList(TRecordsContext& context, TLookupKind kind, TDBLookupCombo& box, tarn::TTarnTable& table,
                    const std::string& currentId, QWidget* parent) {
  const std::unique_ptr<TfrmLookupList> list = TfrmLookupList::Make(context, kind, parent);
  if (!currentId.empty()) LocateId(*list->qryList, LookupFamily(kind).IdField, currentId);
  if (context.App.Prompts().ShowModal(*list) != QDialog::Accepted) return;
  // The table comes first: the box takes its text from it and would otherwise show the old entry.
  table.Refresh();
  box.RefreshLookup();
}

}  // namespace belvane

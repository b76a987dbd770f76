// The "edit a list" buttons beside the city, state and zip boxes of the
// customer and seller dialogs: the list's window opens on the entry the
// box shows, and whatever the consultant added or renamed there shows in
// the box at once on return.
#pragma once

#include <string>

#include "app/records/LookupKind.h"

class QWidget;

namespace tarn {
class TTarnTable;
}

namespace belvane {

class TDBLookupCombo;
struct TRecordsContext;

// Shows Kind's list window modally over Parent, standing on the entry
// CurrentId names (when not empty and still listed). When it ends with OK,
// reads Table (the box's lookup table) again and has Box show its text
// again.
void EditLookupList(TRecordsContext& context, TLookupKind kind, TDBLookupCombo& box, tarn::TTarnTable& table,
                    const std::string& currentId, QWidget* parent);

}  // namespace belvane

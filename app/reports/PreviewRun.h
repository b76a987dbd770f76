// Runs a report's preview the way a report command needs it: the command
// waits until the preview is gone, while the rest of the program goes on.
#pragma once

#include "app/reportkit/PageModel.h"

namespace belvane {

class TPreviewHost;

enum class TPreviewMode {
  Modeless,  // the other windows stay usable meanwhile
  Modal,     // the other windows wait for the preview
};

// Shows Pages in a new preview window and returns once the window has
// closed and been freed, however it closed: by the user, or by the exit or
// a maintenance command closing every preview. Anything of the caller's
// that such a command may have freed meanwhile must be checked (through a
// QPointer) before it is used again.
void RunPreview(TReportPages pages, TPreviewHost& host, TPreviewMode mode = TPreviewMode::Modeless);

}  // namespace belvane

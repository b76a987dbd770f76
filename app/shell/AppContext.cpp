/*
 * Sets up the run's shared state and creates its printer on demand.
 */
#include "app/shell/AppContext.h"

#include <QPrinter>

namespace belvane {

TAppContext::TAppContext(TProgramFolders folders, TUserPrompts& prompts, const TClock& clock)
    : FFolders(std::move(folders)), FPrompts(prompts), FClock(clock), FRecordIds(clock) {}

// Defined where QPrinter is complete, as unique_ptr's deleter requires.
TAppContext::~TAppContext() = default;

QPrinter& TAppContext::Printer() {
  if (!FPrinter) FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *FPrinter;
}

}  // namespace belvane

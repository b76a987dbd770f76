// The program put together: the shell's start-up and main window with the
// record windows in it. The main window owns the database, so the record
// windows' shared context is made when the main window first asks for its
// customer window, and lives as long as this object (which must outlive
// the main window it serves; one main window per object).
#pragma once

#include <functional>
#include <memory>

#include "app/records/CustomerCommands.h"
#include "app/shell/frmMain.h"

namespace belvane {

class TfrmCustomer;
struct TRecordsContext;

struct TRunHooks {
  // Called with the customer window right after it is created (each time
  // the main window makes it).
  std::function<void(TfrmCustomer& window)> CustomerWindowCreated;
};

class TRecordsProgram {
 public:
  explicit TRecordsProgram(TCustomerCommands commands = {}, TRunHooks hooks = {});
  ~TRecordsProgram();
  TRecordsProgram(const TRecordsProgram&) = delete;
  TRecordsProgram& operator=(const TRecordsProgram&) = delete;

  // What the main window gets from the record windows: the customer window
  // as its child, Delete Customer and User Information.
  TfrmMain::TParts MainWindowParts();

  // The shared context; nil until the main window first made its child.
  TRecordsContext* Context() const { return FContext.get(); }

 private:
  TRecordsContext& ContextOf(TfrmMain& mainWindow);
  // At the start, and again after each maintenance command: first stores
  // the invoices a run ended before storing (LeftInvoices.h).
  QWidget* MakeCustomerWindow(TfrmMain& mainWindow);

  TCustomerCommands FCommands;
  TRunHooks FHooks;
  std::unique_ptr<TRecordsContext> FContext;
};

// The program's main: start-up (see ProgramStart.h) with the record
// windows and Commands, the event loop while the main window lives, the
// engine freed last. Answers the process's exit code.
int RunBelvane(int argc, char** argv, const TCustomerCommands& commands, const TRunHooks& hooks = {});

}  // namespace belvane

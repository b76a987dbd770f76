#include "app/shell/RepairCommand.h"

#include <QLabel>
#include <QProgressBar>
#include <cmath>
#include <memory>
#include <string>

#include "app/shell/AppContext.h"
#include "app/shell/CommandGuard.h"
#include "app/shell/MaintenanceHost.h"
#include "app/shell/frmProgress.h"
#include "app/widgets/WaitCursor.h"

namespace belvane {
namespace {

// Halves go to the even neighbour, as the progress position always has.
double RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

}  // namespace

std::vector<int> RepairPercents(std::size_t tableCount) {
  std::vector<int> percents;
  if (tableCount == 0) return percents;
  const double step = 100.0 / static_cast<double>(tableCount);
  int position = 0;
  for (std::size_t i = 0; i < tableCount; ++i) {
    const double next = RoundHalfEven(position + step);
    position = next >= 100 ? 100 : static_cast<int>(next);
    percents.push_back(position);
  }
  return percents;
}

void TRepairCommand::Run() {
  const TCommandRun run(FHost.Commands());
  if (!run.Started()) return;
  TAppContext& context = FHost.Context();
  context.Previews().CloseAll();
  // Declared in the reverse order of their ends: the progress window goes
  // first, then the table, the hourglass, and last the customer window
  // comes back.
  const TChildRenewal renewal(FHost);
  const TWaitCursor hourglass;
  // The repair takes each table exclusively: the customer window's must be
  // closed.
  FHost.CloseChild();
  const std::unique_ptr<TTableMaintenance> maintenance = FHost.NewTableMaintenance();
  const std::vector<std::string> tables = maintenance->TableNames();
  if (tables.empty()) return;
  const std::vector<int> percents = RepairPercents(tables.size());
  const auto progress = std::make_unique<TfrmProgress>();
  progress->show();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    maintenance->RepairTable(tables[i], true);
    for (const std::string& index : maintenance->IndexNames(tables[i]))
      maintenance->OptimizeTable(tables[i], index, true);
    progress->ProgressBar->setValue(percents[i]);
    progress->lblStatus->setText(QString("Repairing %1%").arg(percents[i]));
    context.Prompts().ProcessEvents();
  }
}

}  // namespace belvane

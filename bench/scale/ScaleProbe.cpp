// The scale benchmark's probe: a process that only opens a data folder and
// runs the program's own operations on it (bench/scale/ScaleOperations.h),
// each Runs times, under the offscreen platform, so that its peak memory is
// theirs. The windows are the program's own, made as the program makes
// them; dialogs the program would show modally are shown and closed at
// once, the clock stopping when they are on the screen.
//
//   belvane_scale_probe <data folder> <home folder> <runs> <result file>
//
// Writes to the result file a line per operation: its key, then the
// milliseconds of each run, the first (the first after the folder was
// opened) first. Exit status 0, or 1 with the reason on the error stream.
#include <stdlib.h>

#include <QApplication>
#include <QDialog>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/records/InvoiceMath.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmInvoice.h"
#include "app/reports/rptInvoiceListSummary.h"
#include "app/shell/AppContext.h"
#include "app/shell/AppFonts.h"
#include "app/shell/Clock.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/ExceptionGuard.h"
#include "app/shell/LocaleFormats.h"
#include "bench/BenchSupport.h"
#include "bench/scale/ScaleOperations.h"
#include "dataset/Field.h"
#include "engine/base/DateTime.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace {

using Clock = std::chrono::steady_clock;
using belvane::bench::Seconds;
using belvane::bench::Timed;

// Shows each modal dialog and closes it at once, noting when it was on the
// screen and what it was; any box is a failure of the run.
class TProbePrompts final : public belvane::TUserPrompts {
 public:
  belvane::TBoxAnswer Box(const QString& text, belvane::TBoxIcon, belvane::TBoxButtons) override {
    Fail("a box said: " + text.toStdString());
    return belvane::TBoxAnswer::Cancel;
  }
  std::optional<QString> Input(const QString& caption, const QString&, const QString&) override {
    Fail("an input box asked: " + caption.toStdString());
    return std::nullopt;
  }
  std::optional<QString> OpenFile(const belvane::TFileDialogOptions&) override { return Unasked("an open dialog"); }
  std::optional<QString> SaveFile(const belvane::TFileDialogOptions&) override { return Unasked("a save dialog"); }
  std::optional<belvane::TSaveFileChoice> SaveFileWithFilter(const belvane::TFileDialogOptions&) override {
    Fail("a save dialog was shown");
    return std::nullopt;
  }
  bool Print(QPrinter&) override {
    Fail("the print dialog was shown");
    return false;
  }
  int ShowModal(QDialog& dialog) override {
    dialog.show();
    FShown = {Clock::now(), dialog.objectName().toStdString()};
    if (FAfterShown) FAfterShown(dialog);
    dialog.hide();
    return QDialog::Rejected;
  }
  // What is done to each dialog once it is shown, before it closes: put
  // back what the program itself would have put back on the way out.
  void SetAfterShown(std::function<void(QDialog&)> afterShown) { FAfterShown = std::move(afterShown); }
  void ProcessEvents() override { QCoreApplication::processEvents(); }

  // Seconds from start to when the dialog named name was shown; raises when
  // no such dialog was shown since start.
  double SecondsToShown(Clock::time_point start, const std::string& name) const {
    Check();
    if (!FShown || FShown->At < start || FShown->Name != name) throw std::runtime_error(name + " was not shown");
    return std::chrono::duration<double>(FShown->At - start).count();
  }
  // Raises what went wrong meanwhile.
  void Check() const {
    if (!FFailure.empty()) throw std::runtime_error(FFailure);
  }

 private:
  struct TShown {
    Clock::time_point At;
    std::string Name;
  };

  std::optional<QString> Unasked(const std::string& what) {
    Fail(what + " was shown");
    return std::nullopt;
  }
  void Fail(const std::string& reason) {
    if (FFailure.empty()) FFailure = reason;
  }

  std::optional<TShown> FShown;
  std::function<void(QDialog&)> FAfterShown;
  std::string FFailure;
};

tarn::TDateTime Date(int year, int month, int day) {
  tarn::TDateTime value = 0;
  if (!tarn::TryEncodeDate(year, month, day, value)) throw std::logic_error("invalid date");
  return value;
}

// The invoice the invoice operations work on: the one in the middle of the
// identifiers' order, with its customer and number.
struct TTargetInvoice {
  std::string InvoiceId;
  std::string CustomerId;
  int InvoiceNo = 0;
  int InvoiceCount = 0;
};

TTargetInvoice MiddleInvoice() {
  auto invoices = belvane::PrivateTable("invoice");
  TTargetInvoice target;
  target.InvoiceCount = invoices->GetRecordCount();
  if (target.InvoiceCount == 0) throw std::runtime_error("the data folder holds no invoices");
  invoices->SetRecNo(target.InvoiceCount / 2 + 1);
  target.InvoiceId = invoices->FieldByName("InvoiceID")->GetAsString();
  target.CustomerId = invoices->FieldByName("CustomerID")->GetAsString();
  target.InvoiceNo = static_cast<int>(invoices->FieldByName("InvoiceNo")->GetAsInteger());
  return target;
}

class TOperations {
 public:
  TOperations(belvane::TRecordsContext& records, TProbePrompts& prompts, int runs)
      : FRecords(records), FPrompts(prompts), FRuns(runs) {}

  // Runs every operation, each FRuns times, and answers their seconds by key.
  std::map<std::string, std::vector<double>> Run() {
    std::map<std::string, std::vector<double>> seconds;
    const auto& keys = belvane::bench::kScaleOperations;
    seconds[keys[0]] = Repeat([&] { return CustomerList(); });
    const TTargetInvoice target = MiddleInvoice();
    seconds[keys[1]] = Repeat([&] { return SearchDialog(); });
    StandOn(target);
    seconds[keys[2]] = Repeat([&] { return OpenInvoice(target); });
    seconds[keys[3]] = Repeat([&] { return NumberCheck(target); });
    seconds[keys[4]] = Repeat([&] { return NextNumber(target); });
    seconds[keys[5]] = Repeat([&] { return OpenInvoicesReport(); });
    FWindow.reset();
    FPrompts.Check();
    return seconds;
  }

 private:
  std::vector<double> Repeat(const std::function<double()>& run) {
    std::vector<double> seconds;
    for (int i = 0; i < FRuns; ++i) {
      seconds.push_back(run());
      FPrompts.Check();
    }
    return seconds;
  }

  // Each run makes the window afresh; the one made last stays for the
  // operations after.
  double CustomerList() {
    FWindow.reset();
    const Clock::time_point start = Clock::now();
    FWindow = std::make_unique<belvane::TfrmCustomer>(FRecords);
    const double seconds = Seconds(start);
    if (FWindow->CurrentCustomerId().empty()) throw std::runtime_error("the customer list is empty");
    return seconds;
  }

  double SearchDialog() {
    const Clock::time_point start = Clock::now();
    FWindow->SearchCustomer();
    return FPrompts.SecondsToShown(start, "frmSearch");
  }

  void StandOn(const TTargetInvoice& target) {
    if (!belvane::LocateId(*FWindow->qryCustomer, "CustomerID", target.CustomerId) ||
        !belvane::LocateId(*FWindow->qryInvoice, "InvoiceID", target.InvoiceId))
      throw std::runtime_error("the customer window does not reach invoice " + target.InvoiceId);
  }

  double OpenInvoice(const TTargetInvoice& target) {
    if (!FWindow->btnEditInvoice->isEnabled()) throw std::runtime_error("Edit Selected Invoice is disabled");
    // The window is left only through its Close, which stores the
    // invoice; here its edit is cancelled instead, so the folder stays as
    // it was made.
    FPrompts.SetAfterShown([](QDialog& dialog) {
      if (auto* invoice = qobject_cast<belvane::TfrmInvoice*>(&dialog)) invoice->tblInvoice->Cancel();
    });
    const Clock::time_point start = Clock::now();
    FWindow->btnEditInvoice->click();
    FPrompts.SetAfterShown({});
    const double seconds = FPrompts.SecondsToShown(start, "frmInvoice");
    if (FWindow->CurrentInvoiceId() != target.InvoiceId) throw std::runtime_error("the invoice list moved");
    return seconds;
  }

  double NumberCheck(const TTargetInvoice& target) {
    bool used = true;
    const double seconds = Timed([&] { used = belvane::InvoiceNoUsed(target.InvoiceNo, target.InvoiceId); });
    if (used) throw std::runtime_error("the invoice's own number counted as used");
    return seconds;
  }

  double NextNumber(const TTargetInvoice& target) {
    const std::string newInvoiceId = FRecords.App.NewRecordID();
    std::optional<int> next;
    const double seconds = Timed([&] { next = belvane::NextInvoiceNo(newInvoiceId); });
    // The made invoices are numbered from 1 without gaps.
    if (next != target.InvoiceCount + 1) throw std::runtime_error("the next invoice number is not the count + 1");
    return seconds;
  }

  double OpenInvoicesReport() {
    const belvane::TInvoiceListChoice choice{Date(1990, 1, 1), Date(2099, 12, 31), belvane::TInvoiceStatus::Open,
                                             std::nullopt};
    std::unique_ptr<belvane::TrptInvoiceListSummary> report;
    int count = 0;
    const double seconds = Timed([&] {
      report = std::make_unique<belvane::TrptInvoiceListSummary>(belvane::TListPageOptions{}, choice,
                                                                 FRecords.App.Clock().Now());
      count = report->qryCustomer->GetRecordCount();
    });
    if (count == 0) throw std::runtime_error("the report lists no open invoices");
    return seconds;
  }

  belvane::TRecordsContext& FRecords;
  TProbePrompts& FPrompts;
  int FRuns;
  std::unique_ptr<belvane::TfrmCustomer> FWindow;
};

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void WriteResults(const std::string& fileName, const std::map<std::string, std::vector<double>>& seconds) {
  std::ofstream out(fileName);
  for (const char* key : belvane::bench::kScaleOperations) {
    out << key;
    for (const double value : seconds.at(key)) out << ' ' << value * 1e3;
    out << '\n';
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + fileName);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::atoi(argv[3]) < 1) {
    std::fprintf(stderr, "usage: %s <data folder> <home folder> <runs> <result file>\n", argv[0]);
    return 2;
  }
  const std::string dataDir = WithSlash(argv[1]);
  const std::string home = WithSlash(argv[2]);
  const int runs = std::atoi(argv[3]);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt's runtime files go below the home folder, not to a shared one.
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    const std::string runtime = home + "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  TProbePrompts prompts;
  belvane::TExceptionGuard guard(prompts);
  try {
    belvane::InstallAppFonts();
    belvane::ApplySystemFormats();
    const belvane::TSystemClock clock;
    belvane::TAppContext app(belvane::TProgramFolders{home, home + "belvane.ini", dataDir}, prompts, clock);
    std::map<std::string, std::vector<double>> seconds;
    {
      tarn::TTarnDatabase database(nullptr);
      belvane::OpenBelvaneDatabase(database, dataDir, home);
      belvane::TRecordsContext records(app, database);
      seconds = TOperations(records, prompts, runs).Run();
    }
    tarn::FreeEngineComponents();
    WriteResults(argv[4], seconds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}

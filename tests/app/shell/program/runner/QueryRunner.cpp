// The program as its main starts it (RunBelvane), whose customer window then
// works the program's queries, for the test of what killed runs leave in the
// program's folder. BELVANE_QUERY_RUNNER says how:
//   loop  Reopens the customer list and steps through every customer (each
//         step runs the customer's invoices, items and e-mail log afresh),
//         then runs a short-lived query as the record windows do, over and
//         over; prints "running" once the first round is done. Runs until
//         it is killed.
//   hold  Leaves three results of short-lived queries closed, kept for the
//         next ones, and the customer window's own open; then runs a query
//         on a second session of its own and halts it between the claim of
//         its result's name and the making of the result's files, prints
//         "held" and waits for a line on its standard input. Then it lets
//         that query finish, runs every query again and prints
//         "ok <customers> <rows of the second session's query>" and quits.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/RecordsProgram.h"
#include "app/records/frmCustomer.h"
#include "app/shell/AppContext.h"
#include "app/shell/program/ProgramCommands.h"
#include "engine/base/FileSystem.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnSession.h"
#include "support/ForwardingFileSystem.h"

namespace {

const std::vector<std::string> kShortQuery = {"SELECT C.CustomerID, I.InvoiceID", "FROM CUSTOMER C",
                                              "LEFT OUTER JOIN INVOICE I ON (C.CustomerID = I.CustomerID)"};

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Rows of DataSet, counted by stepping through them.
int WalkRows(dataset::TDataSet& dataSet) {
  int rows = 0;
  for (dataSet.First(); !dataSet.GetEof(); dataSet.Next()) ++rows;
  return rows;
}

// One round of the customer window's queries and a short-lived one; the
// customers counted.
int WorkQueries(belvane::TfrmCustomer& window) {
  belvane::Reopen(*window.qryCustomer);
  const int customers = WalkRows(*window.qryCustomer);
  WalkRows(*belvane::PrivateQuery(kShortQuery));
  return customers;
}

// The real file system, halting once at the making of a result's data file
// in the private folder: after the claim of its name, before its first
// write.
class THaltingFiles : public belvane::testing::TForwardingFileSystem {
 public:
  explicit THaltingFiles(std::string folder) : FFolder(std::move(folder)) {}

  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override {
    if (!FHalted && !mustBeNew && IsResultDataFile(path)) {
      FHalted = true;
      Say("held");
      std::string line;
      std::getline(std::cin, line);
    }
    return Real.Create(folder, path, mustBeNew);
  }
  bool Halted() const { return FHalted; }

 private:
  bool IsResultDataFile(const std::string& path) const {
    if (path.size() <= FFolder.size() + 4 || path.compare(0, FFolder.size(), FFolder) != 0) return false;
    const std::string name = path.substr(FFolder.size());
    if (!name.ends_with(".dat")) return false;
    for (std::size_t i = 0; i + 4 < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
  }

  std::string FFolder;
  bool FHalted = false;
};

void Loop(belvane::TfrmCustomer& window) {
  auto* timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, &window, [&window, first = true]() mutable {
    WorkQueries(window);
    if (first) Say("running");
    first = false;
  });
  timer->start(0);
}

void Hold(belvane::TfrmCustomer& window) {
  const belvane::TAppContext& app = window.Context().App;
  // Closed, their tables are kept emptied for the next results.
  {
    std::vector<std::unique_ptr<tarn::TTarnQuery>> results;
    for (int i = 0; i < 3; ++i) results.push_back(belvane::PrivateQuery(kShortQuery));
  }
  tarn::TTarnSession session(nullptr);
  session.SetSessionName("Second");
  session.SetPrivateDir(app.AppDir());
  session.SetForceBufferFlush(true);
  session.SetStrictChangeDetection(true);
  tarn::TTarnDatabase database(nullptr);
  database.SetSessionName("Second");
  database.SetDatabaseName("SecondDB");
  database.SetDirectory(app.DataDir());
  tarn::TTarnQuery query;
  query.SetSessionName("Second");
  query.SetDatabaseName("SecondDB");
  query.SetSQL("SELECT CustomerID, LastName FROM CUSTOMER ORDER BY LastName");
  THaltingFiles files(app.AppDir());
  {
    const tarn::TFileSystemGuard guard(files);
    query.Open();
  }
  if (!files.Halted()) Say("no halt");
  const int second = WalkRows(query);
  query.Close();
  query.Open();
  const int again = WalkRows(query);
  const int customers = WorkQueries(window);
  Say("ok " + std::to_string(customers) + " " + std::to_string(second == again ? second : -1));
  query.Close();
  database.SetConnected(false);
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = std::getenv("BELVANE_QUERY_RUNNER");
  const std::string how = mode == nullptr ? "" : mode;
  belvane::TRunHooks hooks;
  hooks.CustomerWindowCreated = [how](belvane::TfrmCustomer& window) {
    QTimer::singleShot(0, &window, [how, &window] {
      if (how == "loop") {
        Loop(window);
      } else if (how == "hold") {
        Hold(window);
        QCoreApplication::quit();
      }
    });
  };
  const belvane::TProgramCommands commands;
  return belvane::RunBelvane(argc, argv, commands.Commands(), hooks);
}

// What runs of the program killed at random moments leave in the folder its
// result tables go to (its home folder): the next start removes every file
// of them, empty or not, and leaves every table of a run still going alone,
// whose queries go on as if nothing had happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "app/support/AppDataFolder.h"
#include "app/support/AppEnvironment.h"
#include "app/widgets/IniFile.h"
#include "support/TempDir.h"
#include "tests/app/shell/program/ProgramProcess.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;

// A program that has not printed its next line by then hangs.
constexpr int kLineTimeoutMs = 60'000;

// 20 runs, or as many as BELVANE_KILLED_RUNS asks for.
int KilledRuns() {
  const char* runs = std::getenv("BELVANE_KILLED_RUNS");
  return runs == nullptr ? 20 : std::max(1, std::atoi(runs));
}

// The files of result tables in Folder: names of digits, as the engine
// hands them out, with a table file's extension.
std::set<std::string> ResultTableFiles(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::string stem = entry.path().stem().string();
    const std::string ext = entry.path().extension().string();
    if (ext != ".dat" && ext != ".idx" && ext != ".blb") continue;
    if (!stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
      files.insert(name);
  }
  return files;
}

std::size_t EmptyFiles(const fs::path& folder, const std::set<std::string>& names, const std::string& ext) {
  return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [&](const std::string& name) {
    return name.ends_with(ext) && fs::file_size(folder / name) == 0;
  }));
}

TEST(ProgramResultTables, KilledRunsLeaveNothingAndALiveRunKeepsItsTables) {
  TAppEnvironment environment;
  TAppDataFolder data;
  data.AddRow("user", {{"UserID", "Seller01"}, {"Name", "Ann Seller"}});
  for (const char* id : {"C0000001", "C0000002", "C0000003"}) {
    data.AddRow("customer", {{"CustomerID", id}, {"FirstName", "Ann"}, {"LastName", std::string("Adams ") + id}});
  }
  data.AddRow("invoice", {{"InvoiceID", "I0000001"}, {"CustomerID", "C0000002"}});
  TIniFile((environment.Home() / "belvane.ini").string()).WriteString("General", "Data", data.Directory());
  const fs::path home = environment.Home();

  // A run going on meanwhile, with results kept emptied for reuse, the
  // customer window's open, and one halted between its name's claim and
  // the making of its files. It is a copy of the program on the same
  // folders that another runtime folder lets run beside the others (one
  // copy runs per runtime folder).
  const TempDir liveRuntime;
  TProgramProcess live(BELVANE_QUERY_RUNNER,
                       {{"BELVANE_QUERY_RUNNER", "hold"}, {"XDG_RUNTIME_DIR", liveRuntime.Path().string()}});
  ASSERT_EQ(live.ReadLine(kLineTimeoutMs), "held");
  const std::set<std::string> liveFiles = ResultTableFiles(home);
  // The three kept results and the claim: empty data files.
  ASSERT_GE(EmptyFiles(home, liveFiles, ".dat"), 4u);

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const int runs = KilledRuns();
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TProgramProcess killed(BELVANE_QUERY_RUNNER, {{"BELVANE_QUERY_RUNNER", "loop"}});
    // One run in four is killed at any moment of its start; the others
    // (the last one among them) while they work their queries.
    const bool inTheStart = run % 4 == 1;
    if (!inTheStart) {
      ASSERT_EQ(killed.ReadLine(kLineTimeoutMs), "running");
    }
    const int upToMs = inTheStart ? 600 : 80;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (upToMs * 1000)));
    killed.Kill();
    killed.Wait();
    // Its start removed what the runs before it left, and nothing of the
    // live run.
    const std::set<std::string> now = ResultTableFiles(home);
    EXPECT_TRUE(std::includes(now.begin(), now.end(), liveFiles.begin(), liveFiles.end()));
  }
  std::set<std::string> dead;
  std::ranges::set_difference(ResultTableFiles(home), liveFiles, std::inserter(dead, dead.end()));
  ASSERT_FALSE(dead.empty());

  const TStartupReport start = RunStartCheck(BELVANE_START_CHECK, kLineTimeoutMs);
  EXPECT_EQ(start.ExitStatus, 0);
  ASSERT_FALSE(start.Lines.empty());
  EXPECT_EQ(start.Lines[0], "painted");
  EXPECT_EQ(ResultTableFiles(home), liveFiles);

  // The live run finishes its halted query and runs every query again.
  live.WriteLine("go");
  EXPECT_EQ(live.ReadLine(kLineTimeoutMs), "ok 3 3");
  EXPECT_EQ(live.Wait(), 0);
  EXPECT_EQ(ResultTableFiles(home), std::set<std::string>{});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

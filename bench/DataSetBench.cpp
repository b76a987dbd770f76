// Walking the customer list through the engine's query component, as the
// reports and the e-mail printout walk a filtered customer query: first to
// last with a filter against the same walk without one, in the same run.
//
//   P12  the customer window's list statement over 20,000 customers (the
//        start-up benchmark's data), its result walked from First to Eof
//        through the dataset, reading a field of each row; filtered by
//        "LastName >= 'M'" (about half the rows), the filtered walk's time
//        taking in switching the filter on. Three walks of each,
//        alternating; ratio = filtered / unfiltered.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/DatabaseSetup.h"
#include "bench/BenchSupport.h"
#include "bench/startup/StartupData.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnQuery.h"

namespace {

namespace fs = std::filesystem;
using belvane::bench::Size;
using belvane::bench::Timed;

const int kCustomers = Size("BENCH_WALK_CUSTOMERS", 20'000);

constexpr const char* kFilter = "LastName >= 'M'";

fs::path g_root;

// Walks the open query from its first row to its end, reading the
// customer's identifier of each; the rows walked.
int Walk(tarn::TTarnQuery& query) {
  int rows = 0;
  std::size_t length = 0;
  for (query.First(); !query.GetEof(); query.Next()) {
    length += query.FieldByName("CustomerID")->GetAsString().size();
    ++rows;
  }
  benchmark::DoNotOptimize(length);
  return rows;
}

void BM_P12_FilteredWalk(benchmark::State& state) {
  const std::string home = (g_root / "walk").string() + "/";
  belvane::bench::TStartupData data(home, {.Customers = kCustomers, .Invoices = 1});
  data.Make();
  tarn::FreeEngineComponents();
  const std::string privateFolder = home + "private/";
  fs::create_directories(privateFolder);

  double filtered = 0, unfiltered = 0;
  int filteredRows = 0, allRows = 0;
  {
    tarn::TTarnDatabase database(nullptr);
    belvane::OpenBelvaneDatabase(database, data.DataFolder(), privateFolder);
    tarn::TTarnQuery query;
    query.SetSessionName(belvane::kSessionName);
    query.SetDatabaseName(belvane::kDatabaseName);
    query.SetSQL(belvane::bench::kCustomerList);
    query.SetFilterText(kFilter);
    query.Open();
    for (auto _ : state) {
      const double mine = Timed([&] {
        query.SetFiltered(true);
        filteredRows = Walk(query);
      });
      query.SetFiltered(false);
      unfiltered += Timed([&] { allRows = Walk(query); });
      state.SetIterationTime(mine);
      filtered += mine;
    }
    query.Close();
  }
  tarn::FreeEngineComponents();
  state.counters["filtered_s"] = benchmark::Counter(filtered, benchmark::Counter::kAvgIterations);
  state.counters["unfiltered_s"] = benchmark::Counter(unfiltered, benchmark::Counter::kAvgIterations);
  state.counters["rows"] = filteredRows;
  state.counters["ratio"] = filtered / unfiltered;
  if (allRows != kCustomers || filteredRows <= 0 || filteredRows >= allRows) {
    state.SkipWithError("the walks did not read the rows expected");
  }
}

BENCHMARK(BM_P12_FilteredWalk)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return belvane::bench::RunInScratchFolder(argc, argv, "belvane-dataset-bench", g_root,
                                            [] { tarn::FreeEngineComponents(); });
}

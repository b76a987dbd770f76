// The program's own operations at scale (P13): the customer list at start,
// the search dialog, opening an invoice, the invoice number check of its
// Close, a new invoice's number and the Open Invoices report
// (bench/scale/ScaleOperations.h), on data folders of 20,000 and 200,000
// customers: two invoices a customer, three items and one payment an
// invoice, 200 products (bench/startup/StartupData.h).
//
// For each size the probe (bench/scale/ScaleProbe.cpp) runs in a process
// of its own that only opens the folder and runs the operations, 5 runs
// each; reported per operation: the median of the runs, the first run (the
// first after the folder was opened) apart, and the growth from the
// smaller folder to the larger (the ratio of the medians); and the probe's
// peak memory (its maximum resident set) on each folder.
//
// The folders are made once and kept below the build folder, named after
// their size and kDataVersion, so that later runs start at once.
#include <errno.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/scale/ScaleOperations.h"
#include "bench/startup/StartupData.h"
#include "engine/components/TarnEngine.h"

namespace {

namespace fs = std::filesystem;
using belvane::bench::Median;
using belvane::bench::Size;

const int kRuns = Size("BENCH_SCALE_RUNS", 5);
const int kSmallCustomers = Size("BENCH_SCALE_SMALL", 20'000);
const int kLargeCustomers = Size("BENCH_SCALE_LARGE", 200'000);
// Raised whenever the made folders change (their rows, the program's
// tables or the engine's files), so that a kept folder of the old form is
// made again.
constexpr int kDataVersion = 1;

fs::path g_root;

// The made folder of customers customers, its home folder kept below the
// build folder; made first when missing or left unfinished by a killed run.
fs::path DataFolder(int customers) {
  const fs::path home =
      fs::path(BELVANE_SCALE_DATA_CACHE) / ("scale-v" + std::to_string(kDataVersion) + "-" + std::to_string(customers));
  const fs::path finished = home / "finished";
  belvane::bench::TStartupDataSize size;
  size.Customers = customers;
  size.Invoices = 2 * customers;
  size.Products = 200;
  size.ItemsPerInvoice = 3;
  size.PaymentsPerInvoice = 1;
  belvane::bench::TStartupData data(home.string(), size);
  if (!fs::exists(finished)) {
    fs::remove_all(home);
    data.Make();
    tarn::FreeEngineComponents();
    std::ofstream(finished) << customers << " customers\n";
  }
  return data.DataFolder();
}

// What one probe run measured.
struct TProbeRun {
  // Milliseconds of each run by operation, the first run first.
  std::map<std::string, std::vector<double>> Ms;
  double PeakMb = 0;
};

// Runs the probe on the folder of customers customers and reads back what
// it measured; raises when it fails.
TProbeRun RunProbe(int customers) {
  const fs::path dataDir = DataFolder(customers);
  const fs::path home = g_root / ("home-" + std::to_string(customers));
  fs::create_directories(home);
  const std::string resultFile = (g_root / ("result-" + std::to_string(customers))).string();
  std::vector<std::string> arguments = {BELVANE_SCALE_PROBE, dataDir.string(), home.string(), std::to_string(kRuns),
                                        resultFile};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "wait4");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the scale probe ended with status " + std::to_string(status));

  TProbeRun run;
  run.PeakMb = static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
  std::ifstream in(resultFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    for (double ms = 0; fields >> ms;) run.Ms[key].push_back(ms);
  }
  for (const char* key : belvane::bench::kScaleOperations)
    if (run.Ms[key].size() != static_cast<std::size_t>(kRuns))
      throw std::runtime_error(std::string("the scale probe gave no times for ") + key);
  return run;
}

// Both sizes' probe runs, made on first use; the error of a failed run
// again at every later use.
struct TScaleRuns {
  TProbeRun Small, Large;
};

const TScaleRuns& ScaleRuns() {
  static std::string failure;
  static const TScaleRuns runs = [] {
    try {
      return TScaleRuns{RunProbe(kSmallCustomers), RunProbe(kLargeCustomers)};
    } catch (const std::exception& error) {
      failure = error.what();
      return TScaleRuns{};
    }
  }();
  if (!failure.empty()) throw std::runtime_error(failure);
  return runs;
}

void Fail(benchmark::State& state, const std::exception& error) {
  state.SkipWithError(error.what());
  for (auto _ : state) {
  }
}

void BM_P13_Operation(benchmark::State& state, const char* key) {
  try {
    const TScaleRuns& runs = ScaleRuns();
    const std::vector<double>& small = runs.Small.Ms.at(key);
    const std::vector<double>& large = runs.Large.Ms.at(key);
    const double smallMedian = Median(small);
    const double largeMedian = Median(large);
    for (auto _ : state) state.SetIterationTime(smallMedian / 1e3);
    state.counters["small_customers"] = kSmallCustomers;
    state.counters["small_ms"] = smallMedian;
    state.counters["small_first_ms"] = small.front();
    state.counters["large_customers"] = kLargeCustomers;
    state.counters["large_ms"] = largeMedian;
    state.counters["large_first_ms"] = large.front();
    state.counters["growth"] = largeMedian / smallMedian;
  } catch (const std::exception& error) {
    Fail(state, error);
  }
}

void BM_P13_PeakMemory(benchmark::State& state) {
  try {
    const TScaleRuns& runs = ScaleRuns();
    for (auto _ : state) state.SetIterationTime(0);
    state.counters["small_customers"] = kSmallCustomers;
    state.counters["small_peak_mb"] = runs.Small.PeakMb;
    state.counters["large_customers"] = kLargeCustomers;
    state.counters["large_peak_mb"] = runs.Large.PeakMb;
  } catch (const std::exception& error) {
    Fail(state, error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* key : belvane::bench::kScaleOperations)
    benchmark::RegisterBenchmark((std::string("BM_P13_") + key).c_str(), BM_P13_Operation, key)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_P13_peak_memory", BM_P13_PeakMemory)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  return belvane::bench::RunInScratchFolder(argc, argv, "belvane-scale-bench", g_root, tarn::FreeEngineComponents);
}

// The program's start, in the same run on the same machine: each start is
// a process of its own under the offscreen platform, and the time runs from
// just before fork/exec to the byte its probe (bench/startup) writes at the
// first paint of its window: the customer window for the program, the main
// window for the empty Qt program.
//
//   P7a  the program on a data folder of one customer / an empty Qt main
//        window: what the program adds to any Qt program's start;
//   P7b  the program on a data folder of 20,000 customers (with cities,
//        states and zips from 500, 50 and 1,000 entries, and two invoices
//        a customer) / the program on the folder of one customer: what the
//        customer list adds.
// Each: one warm-up of both sides, then 10 starts of each, alternating;
// ratio = median of the first / median of the second, added_ms = their
// difference in milliseconds.
//
// The program starts portably: its probe is copied into the home folder
// beside the belvane.ini there, so the run touches no settings of the user.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/startup/FirstPaintSignal.h"
#include "bench/startup/StartupData.h"
#include "engine/components/TarnEngine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using belvane::bench::Median;
using belvane::bench::Size;

const int kRuns = Size("BENCH_STARTUP_RUNS", 10);
const int kManyCustomers = Size("BENCH_STARTUP_CUSTOMERS", 20'000);
// A start that has not painted by then hangs.
constexpr int kPaintTimeoutMs = 120'000;

fs::path g_root;

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A pipe's two ends, closed when it goes.
class TPipe {
 public:
  TPipe() {
    if (::pipe2(FEnds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~TPipe() {
    CloseWriteEnd();
    ::close(FEnds[0]);
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

  int ReadEnd() const { return FEnds[0]; }
  int WriteEnd() const { return FEnds[1]; }
  void CloseWriteEnd() {
    if (FEnds[1] >= 0) ::close(FEnds[1]);
    FEnds[1] = -1;
  }

 private:
  int FEnds[2] = {-1, -1};
};

// One probe program and the environment it starts with (the caller's, with
// the benchmark's variables in place of any of the same name).
class TProbe {
 public:
  TProbe(std::string program, const std::vector<std::pair<std::string, std::string>>& variables)
      : FProgram(std::move(program)) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      const bool replaced = std::any_of(variables.begin(), variables.end(),
                                        [&name](const auto& variable) { return variable.first == name; });
      // A home folder named in the environment would win over the portable one.
      if (!replaced && name != "BELVANE_HOME" && name != belvane::bench::kPaintDescriptorVariable)
        FEnvironment.push_back(text);
    }
    for (const auto& [name, value] : variables) FEnvironment.push_back(name + "=" + value);
  }

  // Seconds from just before the probe's process is made to its byte; waits
  // for the probe to end and raises when it fails.
  double TimeToFirstPaint() const {
    TPipe pipe;
    std::vector<std::string> environment = FEnvironment;
    environment.push_back(std::string(belvane::bench::kPaintDescriptorVariable) + "=" + std::to_string(pipe.WriteEnd()));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = FProgram;
    char* argv[] = {program.data(), nullptr};

    const double start = MonotonicSeconds();
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
      // Only the write end crosses into the probe.
      ::fcntl(pipe.WriteEnd(), F_SETFD, 0);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    pipe.CloseWriteEnd();
    const bool painted = AwaitByte(pipe.ReadEnd());
    const double seconds = MonotonicSeconds() - start;
    if (!painted) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!painted) throw std::runtime_error(FProgram + " did not paint its window");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error(FProgram + " ended with status " + std::to_string(status));
    return seconds;
  }

 private:
  // True when a byte came before the timeout; false at the timeout or when
  // the probe closed the pipe without one.
  static bool AwaitByte(int descriptor) {
    pollfd ready{descriptor, POLLIN, 0};
    int polled;
    do {
      polled = ::poll(&ready, 1, kPaintTimeoutMs);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) return false;
    char byte = 0;
    ssize_t n;
    do {
      n = ::read(descriptor, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
  }

  std::string FProgram;
  std::vector<std::string> FEnvironment;
};

// A home folder with its data and the probe beside its belvane.ini, made
// on first use and kept for the run.
class THome {
 public:
  THome(std::string name, int customers) : FName(std::move(name)), FCustomers(customers) {}

  // The probe in the home folder, the data made first when missing.
  const std::string& Probe() {
    if (FProbe.empty()) {
      const fs::path home = g_root / FName;
      belvane::bench::TStartupDataSize size;
      size.Customers = FCustomers;
      size.Invoices = 2 * FCustomers;
      belvane::bench::TStartupData(home.string(), size).Make();
      tarn::FreeEngineComponents();
      // The program finds its home folder beside itself when a belvane.ini
      // lies there.
      const fs::path probe = home / fs::path(BELVANE_STARTUP_PROBE).filename();
      fs::copy_file(BELVANE_STARTUP_PROBE, probe, fs::copy_options::overwrite_existing);
      FProbe = probe.string();
    }
    return FProbe;
  }

 private:
  std::string FName;
  int FCustomers;
  std::string FProbe;
};

THome g_oneCustomer("one", 1);
THome g_manyCustomers("many", kManyCustomers);

std::vector<std::pair<std::string, std::string>> ProbeVariables() {
  const fs::path runtime = g_root / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  return {{"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C"}, {"XDG_RUNTIME_DIR", runtime.string()}};
}

// Times kRuns starts of measured and of yardstick, alternating after one
// warm-up of each, and reports the medians and their ratio.
void CompareStarts(benchmark::State& state, const std::function<std::string()>& measuredProgram,
                   const std::function<std::string()>& yardstickProgram) {
  std::vector<double> measured, yardstick;
  try {
    const auto variables = ProbeVariables();
    const TProbe first(measuredProgram(), variables);
    const TProbe second(yardstickProgram(), variables);
    first.TimeToFirstPaint();
    second.TimeToFirstPaint();
    for (int run = 0; run < kRuns; ++run) {
      measured.push_back(first.TimeToFirstPaint());
      yardstick.push_back(second.TimeToFirstPaint());
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    for (auto _ : state) {
    }
    return;
  }

  const double measuredMedian = Median(measured);
  const double yardstickMedian = Median(yardstick);
  for (auto _ : state) state.SetIterationTime(measuredMedian);
  const auto ms = [](double seconds) { return seconds * 1e3; };
  state.counters["measured_ms"] = ms(measuredMedian);
  state.counters["measured_min_ms"] = ms(*std::min_element(measured.begin(), measured.end()));
  state.counters["measured_max_ms"] = ms(*std::max_element(measured.begin(), measured.end()));
  state.counters["yardstick_ms"] = ms(yardstickMedian);
  state.counters["yardstick_min_ms"] = ms(*std::min_element(yardstick.begin(), yardstick.end()));
  state.counters["yardstick_max_ms"] = ms(*std::max_element(yardstick.begin(), yardstick.end()));
  state.counters["ratio"] = measuredMedian / yardstickMedian;
  // What the measured side adds to the yardstick's start.
  state.counters["added_ms"] = ms(measuredMedian - yardstickMedian);
}

void BM_P7a_OneCustomerAgainstEmptyWindow(benchmark::State& state) {
  CompareStarts(
      state, [] { return g_oneCustomer.Probe(); }, [] { return std::string(BELVANE_EMPTY_WINDOW_PROBE); });
}

void BM_P7b_ManyCustomersAgainstOne(benchmark::State& state) {
  CompareStarts(
      state, [] { return g_manyCustomers.Probe(); }, [] { return g_oneCustomer.Probe(); });
}

}  // namespace

BENCHMARK(BM_P7a_OneCustomerAgainstEmptyWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P7b_ManyCustomersAgainstOne)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return belvane::bench::RunInScratchFolder(argc, argv, "belvane-startup-bench", g_root, tarn::FreeEngineComponents);
}

// Backup and restore of 100 MB of table-like files against gzip -1 and
// gunzip on the same bytes, run as child processes in the same run.
// Reports each run's time ratio (ours / theirs) as a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchSupport.h"
#include "backup/BackupFile.h"

// Generates ten files of table-like records, then times TBackupFile on them against gzip and
// gunzip child processes. main makes the data before any benchmark runs, and CreateData leaves the
// folder in g_root and the paths in g_files for the benchmarks to use. The restore benchmark reads
// the archive and the gzip file that the backup benchmark leaves in g_root, so the backup has to
// run first in the same process. Only our own time is reported as the iteration time; the child's
// time goes into the counters.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// 104,857,600 bytes; CreateData gives each of the ten files a tenth, 10,485,760 bytes.
constexpr std::size_t kTotalBytes = 100u * 1024 * 1024;

fs::path g_root;
std::vector<std::string> g_files;

using belvane::bench::Seconds;

// Runs a program with its standard output going to a file; returns seconds.
double RunTimed(const std::vector<std::string>& argv, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens the file as its standard output. O_TRUNC empties it on every run, so a shorter
  // output cannot keep the tail of an earlier one.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  // The pointers borrow the strings in argv, which outlive the call; the cast is there because
  // posix_spawnp takes non-const pointers.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Started before the spawn, so the cost of creating the process counts as part of the child's
  // time.
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  // posix_spawnp looks the program up in PATH and returns an error number, zero meaning success.
  if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = Seconds(start);
  posix_spawn_file_actions_destroy(&actions);
  // A child that was killed by a signal or exited with a non-zero code gives -1, which callers
  // recognise as a negative time.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Fixed-length records as the engine's tables hold them: a flag byte,
// ascending identifiers, names and addresses padded with zeros, money as
// 8-byte floating point, dates, and a hash that does not compress.
void WriteTable(const std::string& path, std::size_t size, unsigned seed) {
  static const char* const first[] = {"Mary", "Linda", "Susan", "Karen", "Donna", "Carol",
                                      "Sandra", "Sharon", "Laura", "Cynthia", "Amy", "Angela"};
  static const char* const last[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Miller",
                                     "Davis", "Wilson", "Anderson", "Taylor", "Thomas", "Moore"};
  static const char* const streets[] = {"Main St", "Oak Ave", "Maple Dr", "Cedar Ln",
                                        "Elm St", "Pine Rd", "Lake View Blvd", "Hill Ct"};
  static const char* const cities[] = {"Springfield", "Riverside", "Franklin", "Greenville",
                                       "Bristol", "Clinton", "Fairview", "Salem"};
  // A fixed seed gives the same bytes in every run, so results can be compared between runs.
  std::mt19937 random(seed);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string record(256, '\0');
  std::size_t written = 0;
  for (std::uint32_t id = 1; written < size; ++id) {
    // Texts differ in length, so without clearing, the end of a longer name from the previous
    // record would remain behind a shorter one.
    std::fill(record.begin(), record.end(), '\0');
    record[0] = 1;
    std::memcpy(&record[1], &id, 4);
    // Replaces as many bytes as it inserts, which keeps the record at 256 bytes and every later
    // offset in place.
    auto put = [&](std::size_t at, const std::string& text) { record.replace(at, text.size(), text); };
    put(5, first[random() % 12]);
    put(35, last[random() % 12]);
    put(75, std::to_string(random() % 9000 + 100) + " " + streets[random() % 8]);
    put(135, cities[random() % 8]);
    put(165, "KS");
    put(168, std::to_string(66000 + random() % 1000));
    const double amount = static_cast<double>(random() % 100000) / 100.0;
    std::memcpy(&record[180], &amount, 8);
    const std::uint32_t date = 730000 + random() % 9000;
    std::memcpy(&record[188], &date, 4);
    // Four random 32-bit values fill bytes 192 to 207; the rest of the record stays zero.
    for (std::size_t i = 192; i < 208; i += 4) {
      const std::uint32_t hash = random();
      std::memcpy(&record[i], &hash, 4);
    }
    // Cuts the last record when size is no multiple of 256. At 10,485,760 bytes exactly 40,960
    // whole records fit.
    const std::size_t take = std::min(record.size(), size - written);
    out.write(record.data(), static_cast<std::streamsize>(take));
    written += take;
  }
}

void CreateData() {
  std::string pattern = (fs::temp_directory_path() / "belvane-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, so the string must be
  // modifiable and is used as the path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  g_root = pattern;
  fs::create_directories(g_root / "data");
  const char* const names[] = {"customer", "invoice", "item", "payment", "product"};
  const std::size_t each = kTotalBytes / 10;
  unsigned seed = 1;
  for (const char* name : names) {
    for (const char* ext : {".dat", ".idx"}) {
      const std::string path = (g_root / "data" / (std::string(name) + ext)).string();
      // Each file gets its own seed, 1 to 10, so no two files are copies of each other.
      WriteTable(path, each, seed++);
      g_files.push_back(path);
    }
  }
}

void BM_BackupAgainstGzip(benchmark::State& state) {
  const std::string archive = (g_root / "bench.001").string();
  const std::string gz = (g_root / "bench.gz").string();
  // With -c gzip leaves its inputs alone and writes all ten compressed files one after another to
  // standard output, which RunTimed sends to a single file.
  std::vector<std::string> gzip = {"gzip", "-1", "-c"};
  gzip.insert(gzip.end(), g_files.begin(), g_files.end());
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    belvane::TBackupFile backup;
    const auto start = std::chrono::steady_clock::now();
    // The two masks cover the same ten files that gzip is given by name.
    if (!backup.Backup({(g_root / "data/*.dat").string(), (g_root / "data/*.idx").string()},
                       archive)) {
      state.SkipWithError("backup failed");
      return;
    }
    const double mine = Seconds(start);
    const double other = RunTimed(gzip, gz);
    if (other < 0) {
      state.SkipWithError("gzip failed");
      return;
    }
    state.SetIterationTime(mine);
    ours += mine;
    theirs += other;
  }
  // The sums are divided by the number of iterations, giving average seconds per run.
  state.counters["gzip_s"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
  state.counters["ours_s"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  // Below 1 means ours was faster: 1.5 s against 2.0 s gives 0.75.
  state.counters["ratio"] = ours / theirs;
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / (1024.0 * 1024.0);
  state.counters["gz_MB"] = static_cast<double>(fs::file_size(gz)) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
}

void BM_RestoreAgainstGunzip(benchmark::State& state) {
  const std::string archive = (g_root / "bench.001").string();
  const std::string gz = (g_root / "bench.gz").string();
  const std::string out = (g_root / "restored").string();
  const std::string unpacked = (g_root / "unpacked.bin").string();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    belvane::TBackupFile restore;
    const auto start = std::chrono::steady_clock::now();
    if (!restore.Restore(archive, out)) {
      state.SkipWithError("restore failed");
      return;
    }
    const double mine = Seconds(start);
    // gunzip decodes the joined members into one stream, so its output is a single file, while
    // ours restores into a folder.
    const double other = RunTimed({"gunzip", "-c", gz}, unpacked);
    if (other < 0) {
      state.SkipWithError("gunzip failed");
      return;
    }
    state.SetIterationTime(mine);
    ours += mine;
    theirs += other;
  }
  state.counters["gunzip_s"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
  state.counters["ours_s"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = ours / theirs;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
}

// Benchmarks run in the order they are registered, which puts the backup before the restore that
// needs its files.
BENCHMARK(BM_BackupAgainstGzip)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreAgainstGunzip)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Returns before CreateData, so a mistyped argument costs no data generation and leaves no
  // folder behind.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CreateData();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code remove_all reports a failed cleanup here instead of throwing.
  std::error_code ignored;
  fs::remove_all(g_root, ignored);
  return 0;
}

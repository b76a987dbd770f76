// What the benchmark programs share: sizes that the environment may
// replace, a stopwatch and the scratch folder the runs work in.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace belvane::bench {

// standard, or the positive number in the environment variable name, for a
// quick run or a profile.
inline int Size(const char* name, int standard) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : standard;
}

inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds work takes.
inline double Timed(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return Seconds(start);
}

// The median of values (the mean of the middle two of an even count); values
// must not be empty.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs the benchmarks the arguments select with root set to a new folder
// below the system's temporary folder, named after prefix; release (when
// given) frees what still holds files there before the folder is removed.
inline int RunInScratchFolder(int argc, char** argv, const char* prefix, std::filesystem::path& root,
                              const std::function<void()>& release = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  root = pattern;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (release) release();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}

}  // namespace belvane::bench

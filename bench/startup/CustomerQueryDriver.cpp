// Runs the customer window's list statement through the engine's query
// component, on the start-up benchmark's data, as the program opens it: the
// database set up as the program sets it up, the canned result opened,
// counted and moved to its first record. For a profiler: the engine's part
// of the start-up without the window around it.
//
//   belvane_customer_query_driver <home folder> [runs] [customers]
//
// The home folder's data (10,000 customers unless told otherwise, two
// invoices a customer) are made on the first run and reused after; with the
// start-up probe copied beside its belvane.ini, the folder also starts the
// program as the start-up benchmark does.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/DatabaseSetup.h"
#include "bench/startup/StartupData.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnQuery.h"

namespace {

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <home folder> [runs] [customers]\n", argv[0]);
    return 2;
  }
  const std::string home = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  belvane::bench::TStartupDataSize size;
  if (argc > 3) {
    size.Customers = std::max(1, std::atoi(argv[3]));
    size.Invoices = 2 * size.Customers;
  }
  belvane::bench::TStartupData data(home, size);
  if (!std::filesystem::exists(data.DataFolder())) {
    data.Make();
    tarn::FreeEngineComponents();
  }
  const std::string privateFolder = home + "/private/";
  std::filesystem::create_directories(privateFolder);

  std::vector<double> seconds;
  {
    tarn::TTarnDatabase database(nullptr);
    belvane::OpenBelvaneDatabase(database, data.DataFolder(), privateFolder);
    for (int run = 0; run < runs; ++run) {
      tarn::TTarnQuery query;
      query.SetSessionName(belvane::kSessionName);
      query.SetDatabaseName(belvane::kDatabaseName);
      query.SetSQL(belvane::bench::kCustomerList);
      const double start = MonotonicSeconds();
      query.Open();
      const int count = query.GetRecordCount();
      query.SetRecNo(1);
      seconds.push_back(MonotonicSeconds() - start);
      if (run == 0) std::printf("rows %d, first %s\n", count, query.FieldByName("CustomerID")->GetAsString().c_str());
      query.Close();
    }
  }
  tarn::FreeEngineComponents();
  std::sort(seconds.begin(), seconds.end());
  std::printf("median %.1f ms, min %.1f ms, max %.1f ms\n", seconds[seconds.size() / 2] * 1e3, seconds.front() * 1e3,
              seconds.back() * 1e3);
  return 0;
}

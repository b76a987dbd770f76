// Filter texts on the sample table: each is parsed, typed against the
// table's fields, prepared and optimised, then evaluated on every record by
// a walk through the filtered records in natural order and in an index's.
// A text is refused with the engine's error, never anything else.
//
// Input: one byte of options (bit 0: = and <> ignore case; bit 1: a
// trailing '*' is an ordinary character; bit 2: walk the ByName index, bit
// 3: ByAmount), then the filter text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "fuzz/SampleShop.h"
#include "tests/support/TempDir.h"

namespace tarn::fuzzing {
namespace {

// The table is made once per process: filters never change it.
class TFilterBench {
 public:
  TFilterBench() : FShop(FFolder.Path().string()) {
    CreateSampleTable(FShop.Folder(), "stock");
    FCursor = std::make_unique<TDataCursor>(FShop.Folder());
    FCursor->SetTableName("stock");
    FCursor->Open({.NaturalOrderOnOpen = true});
    FRecord.resize(FCursor->GetRecordSize());
  }

  void Run(std::uint8_t options, const std::string& text) {
    FCursor->SetIndexNumber(NaturalOrderIndex);
    if (options & 4) FCursor->SetIndexName("ByName");
    if (options & 8) FCursor->SetIndexName("ByAmount");
    TFilter* filter = nullptr;
    try {
      filter = &FCursor->AddFilter({.FilterText = text,
                                    .NoPartialCompare = (options & 2) != 0,
                                    .CaseInsensitive = (options & 1) != 0});
      std::int32_t seen = 0;
      FCursor->SetToBegin();
      while (FCursor->GetNextRecord(FRecord.data()) == ReadOK) {
        if (++seen > kSampleRecords) std::abort();
      }
      FCursor->SetToEnd();
      while (FCursor->GetPriorRecord(FRecord.data()) == ReadOK) {
        if (--seen < 0) std::abort();
      }
      if (seen != 0) std::abort();
    } catch (const ETarnEngineError&) {
    }
    if (filter != nullptr) FCursor->DropFilter(filter);
    if (FCursor->GetFilterCount() != 0) std::abort();
  }

 private:
  belvane::testing::TempDir FFolder;
  TFuzzShop FShop;
  std::unique_ptr<TDataCursor> FCursor;
  std::vector<std::uint8_t> FRecord;
};

}  // namespace
}  // namespace tarn::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarn::fuzzing::TFilterBench bench;
  if (size == 0) return 0;
  bench.Run(data[0], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}

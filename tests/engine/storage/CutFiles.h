// Table files that note every write and flush an engine makes to them and
// can stop after a chosen write, as if the process died there: from then on
// every write, truncation and flush of any table file fails and changes
// nothing on disk. With TearAtPage the stopping write itself is cut where
// the kernel cuts the write of a killed process: its bytes up to the first
// memory page boundary it crosses reach the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/BaseFile.h"
#include "engine/storage/DataEngine.h"

namespace tarn::testing {

struct TFileOp {
  std::string Extension;  // of the file: ".dat", ".idx", ".blb" or ".jnl"
  char Kind = 'w';        // 'w' a write, 's' a flush to disk
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

class TFileCut {
 public:
  // Writes after the first StopAfter ones fail; -1 never stops.
  std::int64_t StopAfter = -1;
  bool TearAtPage = false;
  static constexpr std::int64_t kMemoryPageSize = 4096;
  std::int64_t Writes = 0;
  bool Dead = false;
  std::vector<TFileOp> Log;

  // Installs the wrapper in an engine that has not started yet.
  void Install(TDataEngine& Engine);
};

class TCutFile : public TPhysicalFile {
 public:
  TCutFile(TDataEngine& Engine, const std::string& Name, TFileCut& Cut)
      : TPhysicalFile(Engine, Name), Cut(Cut), Extension(Name.substr(Name.size() - 4)) {}

  std::int64_t Write(std::int32_t Handle, const void* Buffer, std::int64_t Count) override {
    if (Cut.Dead || (Cut.StopAfter >= 0 && Cut.Writes >= Cut.StopAfter)) {
      if (!Cut.Dead && Cut.TearAtPage) {
        const std::int64_t offset = Seek(Handle, 1, 0);
        const std::int64_t boundary = (offset / TFileCut::kMemoryPageSize + 1) * TFileCut::kMemoryPageSize;
        if (offset + Count > boundary) TPhysicalFile::Write(Handle, Buffer, boundary - offset);
      }
      Cut.Dead = true;
      return -1;
    }
    ++Cut.Writes;
    Cut.Log.push_back({Extension, 'w', Seek(Handle, 1, 0), Count});
    return TPhysicalFile::Write(Handle, Buffer, Count);
  }
  bool Truncate(std::int32_t Handle) override { return !Cut.Dead && TPhysicalFile::Truncate(Handle); }
  bool Flush() override {
    if (Cut.Dead) return false;
    Cut.Log.push_back({Extension, 's', 0, 0});
    return TPhysicalFile::Flush();
  }

 private:
  TFileCut& Cut;
  std::string Extension;
};

inline void TFileCut::Install(TDataEngine& Engine) {
  Engine.SetPhysicalFileFactory([this](TDataEngine& engine, const std::string& name) -> std::unique_ptr<TBaseFile> {
    for (const char* extension : {".dat", ".idx", ".blb", ".jnl"}) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, extension) == 0) {
        return std::make_unique<TCutFile>(engine, name, *this);
      }
    }
    return std::make_unique<TPhysicalFile>(engine, name);
  });
}

}  // namespace tarn::testing

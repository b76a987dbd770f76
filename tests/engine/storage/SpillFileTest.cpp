// Files held in memory until their group outgrows its limit: the disk file
// of a held file holds nothing, a group goes to disk together and whole,
// cutting it back brings it into memory again, flushing what is held
// reaches no disk, and a spill the disk refuses raises the write's error
// with every byte still held.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/EngineFile.h"
#include "engine/storage/SpillFile.h"
#include "support/EngineErrorCode.h"
#include "support/FaultFileSystem.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ErrorCodeOf;
using testing::TFaultFileSystem;
using testing::TFaultPlan;
using testing::TFileCall;

constexpr std::int64_t kLimit = 1000;

// Bytes whose every offset tells itself from its neighbours.
std::string Pattern(std::size_t count, char seed) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

class SpillFileTest : public ::testing::Test {
 protected:
  SpillFileTest() : Guard(Faults) { Engine.Start("tarn.lck"); }

  // A file of the group, made as a canned result's file is: temporary
  // unless Temporary says otherwise.
  std::unique_ptr<TEngineFile> Make(const std::string& name, bool temporary = true) {
    auto file = std::make_unique<TEngineFile>(Engine);
    file->FileName = Dir.File(name);
    file->Temporary = temporary;
    file->SpillGroup = Group;
    file->CreateNew();
    return file;
  }

  static void WriteAt(TEngineFile& file, std::int64_t offset, const std::string& bytes) {
    file.Seek(kSeekStart, offset);
    file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }

  static std::string ReadAll(TEngineFile& file) {
    std::string bytes(static_cast<std::size_t>(file.GetSize()), '\0');
    file.Seek(kSeekStart, 0);
    file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
  }

  std::string OnDisk(const std::string& name) { return belvane::testing::FileBytes(Dir.File(name)); }

  TFaultFileSystem Faults;
  tarn::TFileSystemGuard Guard;
  TDataEngine Engine;
  belvane::testing::TempDir Dir;
  std::shared_ptr<TSpillGroup> Group = std::make_shared<TSpillGroup>(kLimit);
};

TEST_F(SpillFileTest, AGroupWithinItsLimitLeavesItsDiskFilesEmpty) {
  auto a = Make("a.dat");
  auto b = Make("b.idx");
  const std::string bytesA = Pattern(549, 'a');
  const std::string bytesB = Pattern(400, 'b');
  const std::int64_t writes = Faults.Calls(TFileCall::Write);
  WriteAt(*a, 0, bytesA);
  WriteAt(*b, 0, bytesB);
  a->Flush();
  b->Flush();
  // Within the limit: nothing reached the disk, not even a flush.
  EXPECT_EQ(Faults.Calls(TFileCall::Write), writes);
  EXPECT_EQ(Faults.Calls(TFileCall::Sync), 0);
  EXPECT_EQ(OnDisk("a.dat"), "");
  EXPECT_EQ(OnDisk("b.idx"), "");
  EXPECT_EQ(ReadAll(*a), bytesA);
  EXPECT_EQ(ReadAll(*b), bytesB);
  // A write past the end leaves zeros in the gap, as a disk file does; it
  // takes the two exactly to the limit, still in memory.
  WriteAt(*b, 450, "x");
  EXPECT_EQ(ReadAll(*b), bytesB + std::string(50, '\0') + "x");
  EXPECT_EQ(OnDisk("a.dat"), "");
  EXPECT_EQ(OnDisk("b.idx"), "");
}

TEST_F(SpillFileTest, TheGroupGoesToDiskWholeAndComesBackWhenCut) {
  auto a = Make("a.dat");
  auto b = Make("b.idx");
  const std::string bytesA = Pattern(600, 'a');
  const std::string bytesB = Pattern(401, 'b');
  WriteAt(*a, 0, bytesA);
  // One byte past the limit for the two together: both go out.
  WriteAt(*b, 0, bytesB);
  EXPECT_EQ(OnDisk("a.dat"), bytesA);
  EXPECT_EQ(OnDisk("b.idx"), bytesB);
  // On disk, writes go there.
  WriteAt(*a, 10, "zz");
  std::string changed = bytesA;
  changed.replace(10, 2, "zz");
  EXPECT_EQ(OnDisk("a.dat"), changed);
  EXPECT_EQ(ReadAll(*a), changed);
  // Cut back within the limit, a file comes into memory with its bytes and
  // its disk file is empty again.
  a->Seek(kSeekStart, 100);
  a->Truncate();
  EXPECT_EQ(OnDisk("a.dat"), "");
  EXPECT_EQ(ReadAll(*a), changed.substr(0, 100));
  b->Seek(kSeekStart, 0);
  b->Truncate();
  EXPECT_EQ(OnDisk("b.idx"), "");
  const std::int64_t writes = Faults.Calls(TFileCall::Write);
  WriteAt(*b, 0, Pattern(900, 'c'));
  EXPECT_EQ(Faults.Calls(TFileCall::Write), writes);
  EXPECT_EQ(OnDisk("b.idx"), "");
}

TEST_F(SpillFileTest, AFileThatOutlivesItsCloseIsOnDiskThroughout) {
  auto kept = Make("kept.dat", false);
  WriteAt(*kept, 0, "header");
  EXPECT_EQ(OnDisk("kept.dat"), "header");
  kept->Close();
  // Opened as temporary, what it holds comes into memory and its disk file
  // is emptied; the file goes at its close.
  kept->Temporary = true;
  kept->Open();
  EXPECT_EQ(OnDisk("kept.dat"), "");
  EXPECT_EQ(ReadAll(*kept), "header");
  kept->Close();
  EXPECT_FALSE(std::filesystem::exists(Dir.File("kept.dat")));
}

TEST_F(SpillFileTest, ASpillTheDiskRefusesRaisesAndLosesNothing) {
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    auto a = Make("a.dat");
    auto b = Make("b.idx");
    const std::string bytesA = Pattern(700, 'a');
    const std::string bytesB = Pattern(500, 'b');
    WriteAt(*a, 0, bytesA);
    Faults.Arm(TFaultPlan{.Call = TFileCall::Write, .Nth = 1, .Error = error, .ShortWrite = true});
    EXPECT_EQ(ErrorCodeOf([&] { WriteAt(*b, 0, bytesB); }), err::WriteError);
    Faults.Disarm();
    // Everything held is held still, and the disk files hold nothing.
    EXPECT_EQ(ReadAll(*a), bytesA);
    EXPECT_EQ(b->GetSize(), 0);
    EXPECT_EQ(OnDisk("a.dat"), "");
    EXPECT_EQ(OnDisk("b.idx"), "");
    // The same write again finds the disk willing.
    WriteAt(*b, 0, bytesB);
    EXPECT_EQ(OnDisk("a.dat"), bytesA);
    EXPECT_EQ(OnDisk("b.idx"), bytesB);
    a->Close();
    b->Close();
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

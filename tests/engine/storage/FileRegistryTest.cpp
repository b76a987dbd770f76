/*
 * Tests the engine's file registry: opening, creating, closing, renaming, deleting, locking and
 * listing files on disk and in memory. Engine calls answer with a positive handle or 0 on success
 * and a negated error code on failure, and they hand back a TBaseFile that the handles of one name
 * share. The fixture gives each test its own engine and directory; conflicts between processes are
 * staged with child processes that run an engine or open the file themselves. A memory file stays
 * registered after its last close until it is deleted, while a disk file leaves the registry with
 * its last handle.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/ChildProcess.h"
#include "engine/base/EngineError.h"
#include "engine/base/OSFiles.h"
#include "engine/base/OSTime.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataEngine.h"
#include "support/TempDir.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using belvane::testing::THoldingChild;

// The stream closes when the function returns, so the bytes are in the file before a test opens it
// through the engine.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Fixture for the registry tests. Open wraps the engine's OpenFile for tests that do not care
// about the read-only results, and passes its return value through unchanged.
class FileRegistry : public ::testing::Test {
 protected:
  void SetUp() override { engine.Start("tarn.lck"); }

  std::int32_t Open(const std::string& name, bool inMemory, bool exclusive, TBaseFile*& file,
                    bool readOnly = false) {
    // OpenFile takes these two by reference and may change them. They are dropped here; the
    // read-only test calls OpenFile directly to see them.
    bool ro = readOnly;
    bool attribute = false;
    return engine.OpenFile(name, inMemory, false, false, exclusive, ro, attribute, file);
  }

  TDataEngine engine;
  TempDir dir;
};

TEST_F(FileRegistry, ExclusiveAndSharedOpensRefuseEachOtherInsideTheProcess) {
  for (bool inMemory : {false, true}) {
    const std::string name = inMemory ? "Memory/a.dat" : dir.File("a.dat");
    TBaseFile* created = nullptr;
    // The file is created and closed at once so that the opens below find it existing and unused,
    // in memory as well as on disk.
    const std::int32_t h0 = engine.CreateFile(name, inMemory, false, false, created);
    ASSERT_GT(h0, 0);
    ASSERT_EQ(engine.CloseFile(created, inMemory, h0), 0);

    TBaseFile* first = nullptr;
    TBaseFile* second = nullptr;
    const std::int32_t shared = Open(name, inMemory, false, first);
    ASSERT_GT(shared, 0);
    EXPECT_EQ(Open(name, inMemory, true, second), -err::AccessDenied);
    // A refused open must not be counted, or the file would never be seen as free again.
    EXPECT_EQ(first->OpenCount, 1);
    const std::int32_t shared2 = Open(name, inMemory, false, second);
    ASSERT_GT(shared2, 0);
    EXPECT_EQ(second, first);  // one object per name
    EXPECT_NE(shared2, shared);
    // Both shared handles have to go before the exclusive open below can succeed.
    engine.CloseFile(first, inMemory, shared);
    engine.CloseFile(first, inMemory, shared2);

    TBaseFile* exclusive = nullptr;
    const std::int32_t ex = Open(name, inMemory, true, exclusive);
    ASSERT_GT(ex, 0);
    // An exclusive open shuts out shared and exclusive opens alike, even from the same engine.
    EXPECT_EQ(Open(name, inMemory, false, second), -err::AccessDenied);
    EXPECT_EQ(Open(name, inMemory, true, second), -err::AccessDenied);
    EXPECT_EQ(exclusive->OpenCount, 1);
    // A create of a name in use is refused too.
    EXPECT_EQ(engine.CreateFile(name, inMemory, false, false, second), -err::AccessDenied);
    engine.CloseFile(exclusive, inMemory, ex);
  }
}

TEST_F(FileRegistry, ExclusiveAndSharedOpensRefuseEachOtherBetweenProcesses) {
  const std::string name = dir.File("a.dat");
  WriteText(name, "x");
  for (bool childExclusive : {false, true}) {
    // The lambda runs in the child, and its return value comes back as the setup result: 0 means
    // that the child has the file open. Waiting for it ensures that the parent's opens meet a file
    // already held.
    THoldingChild holder([&] {
      // Static: the child holds the file until it exits.
      static TDataEngine other;
      TBaseFile* file = nullptr;
      bool ro = false, attribute = false;
      return other.OpenFile(name, false, false, false, childExclusive, ro, attribute, file) > 0 ? 0 : 1;
    });
    ASSERT_EQ(holder.SetupResult(), 0);
    TBaseFile* file = nullptr;
    // The parent asks for the opposite mode: exclusive against a shared holder, shared against an
    // exclusive one. The next line asks for exclusive use, which both kinds of holder refuse.
    EXPECT_EQ(Open(name, false, !childExclusive, file), -err::AccessDenied) << childExclusive;
    EXPECT_EQ(Open(name, false, true, file), -err::AccessDenied);
    // Nothing was left in the registry by the failed opens.
    std::size_t index;
    EXPECT_FALSE(engine.FindFile(name, false, index));
    holder.Release();
    // Once the child has let go the same open succeeds, so the refusals came from the holder and
    // the failed attempts left nothing behind that blocks.
    const std::int32_t h = Open(name, false, true, file);
    EXPECT_GT(h, 0);
    engine.CloseFile(file, false, h);
  }
}

TEST_F(FileRegistry, LockedRangesConflictBetweenHandlesAndProcesses) {
  const std::string name = dir.File("a.dat");
  WriteText(name, "x");
  TBaseFile* file = nullptr;
  const std::int32_t h1 = Open(name, false, false, file);
  TBaseFile* same = nullptr;
  const std::int32_t h2 = Open(name, false, false, same);
  ASSERT_GT(h1, 0);
  ASSERT_GT(h2, 0);
  ASSERT_EQ(file, same);
  // The ranges are placed just under 2^32 - 1, far past the single byte in the file; a range need
  // not lie within the data.
  const std::int64_t top = 4'294'967'295;

  // Two engine handles of this process: the same byte, then overlapping ranges.
  ASSERT_TRUE(file->LockRange(top - 5, 1));
  // Both variables point to one object and LockRange takes no handle, so the object itself has to
  // refuse a range it already holds.
  EXPECT_FALSE(same->LockRange(top - 5, 1));
  ASSERT_TRUE(file->LockRange(top - 200, 100));
  EXPECT_FALSE(same->LockRange(top - 150, 10));
  // The held range is top-200 to top-101. 51 bytes from top-250 end on top-200 and collide; the 50
  // bytes on the next line end on top-201 and fit.
  EXPECT_FALSE(same->LockRange(top - 250, 51));
  EXPECT_TRUE(same->LockRange(top - 250, 50));

  // Another process: the same byte and an overlapping range are refused.
  EXPECT_EQ(RunInChild([&] {
              // The child uses an engine of its own, so it can learn of the parent's locks only
              // through the operating system. Each step returns its own number, which tells from
              // the exit code where it failed.
              TDataEngine other;
              TBaseFile* f = nullptr;
              bool ro = false, attribute = false;
              if (other.OpenFile(name, false, false, false, false, ro, attribute, f) <= 0) return 10;
              if (f->LockRange(top - 5, 1)) return 11;
              if (f->LockRange(top - 120, 1)) return 12;
              // The four bytes top-4 to top-1 lie directly above the locked byte and are free.
              if (!f->LockRange(top - 4, 4)) return 13;
              return 0;
            }),
            0);

  // Unlocking needs the exact start and releases exactly the locked range.
  EXPECT_FALSE(file->UnlockRange(top - 199, 99));
  // A length of 1 is enough to release all 100 bytes, since the lock is found by its start. The
  // child below proves it by locking ten bytes from the middle.
  EXPECT_TRUE(file->UnlockRange(top - 200, 1));
  EXPECT_EQ(RunInChild([&] {
              TDataEngine other;
              TBaseFile* f = nullptr;
              bool ro = false, attribute = false;
              if (other.OpenFile(name, false, false, false, false, ro, attribute, f) <= 0) return 10;
              if (!f->LockRange(top - 150, 10)) return 11;  // the whole range went
              if (f->LockRange(top - 5, 1)) return 12;       // the other lock stayed
              return 0;
            }),
            0);
  engine.CloseFile(file, false, h1);
  engine.CloseFile(file, false, h2);
}

TEST_F(FileRegistry, ALockCannotReachTheShareModeByte) {
  const std::string name = dir.File("a.dat");
  WriteText(name, "x");
  TBaseFile* file = nullptr;
  const std::int32_t h = Open(name, false, false, file);
  ASSERT_GT(h, 0);
  // The byte at kShareSentinel carries the share mode between processes. Locking or unlocking it
  // as a record range would disturb that, so both are refused.
  EXPECT_FALSE(file->LockRange(kShareSentinel, 1));
  // Ten bytes from nine below end exactly on the reserved byte; the nine bytes granted further
  // down stop one short of it.
  EXPECT_FALSE(file->LockRange(kShareSentinel - 9, 10));
  EXPECT_FALSE(file->UnlockRange(kShareSentinel, 1));
  EXPECT_TRUE(file->LockRange(kShareSentinel - 9, 9));  // the bytes just below it are free
  EXPECT_TRUE(file->UnlockRange(kShareSentinel - 9, 9));
  // The shared open still keeps another process from opening exclusively.
  EXPECT_EQ(RunInChild([&] {
              // This comes after the lock and unlock next to the reserved byte, so it also shows
              // that releasing the neighbouring bytes left the share mode in place.
              TDataEngine other;
              TBaseFile* f = nullptr;
              bool ro = false, attribute = false;
              return other.OpenFile(name, false, false, false, true, ro, attribute, f) == -err::AccessDenied ? 0 : 1;
            }),
            0);
  engine.CloseFile(file, false, h);
}

TEST_F(FileRegistry, RenameAndDeleteOfOpenFilesAreRefused) {
  for (bool inMemory : {false, true}) {
    // Memory and disk must give the same answers, so both run through the same steps with only the
    // names changed.
    const std::string a = inMemory ? "Memory/a.dat" : dir.File("a.dat");
    const std::string b = inMemory ? "Memory/b.dat" : dir.File("b.dat");
    const std::string c = inMemory ? "Memory/c.dat" : dir.File("c.dat");
    TBaseFile* fa = nullptr;
    TBaseFile* fb = nullptr;
    const std::int32_t ha = engine.CreateFile(a, inMemory, false, false, fa);
    const std::int32_t hb = engine.CreateFile(b, inMemory, false, false, fb);
    ASSERT_GT(ha, 0);
    ASSERT_GT(hb, 0);
    EXPECT_EQ(engine.RenameFile(a, inMemory, c), -err::AccessDenied);
    EXPECT_EQ(engine.DeleteFile(a, inMemory), -err::AccessDenied);
    // c does not exist yet, and still the answer is access denied rather than file not found: a
    // target name in use is enough to refuse.
    EXPECT_EQ(engine.RenameFile(c, inMemory, b), -err::AccessDenied);  // onto a registered name
    engine.CloseFile(fa, inMemory, ha);
    // A closed memory file exists only in the registry, so the engine is asked for it; for disk
    // files the test looks at the disk itself.
    if (inMemory) {
      EXPECT_EQ(engine.RenameFile(a, inMemory, c), 0);
      EXPECT_TRUE(engine.FileExists(c, inMemory));
      EXPECT_FALSE(engine.FileExists(a, inMemory));
      EXPECT_EQ(engine.DeleteFile(c, inMemory), 0);
      EXPECT_FALSE(engine.FileExists(c, inMemory));
      EXPECT_EQ(engine.DeleteFile(c, inMemory), -err::FileNotFound);
      EXPECT_EQ(engine.RenameFile(c, inMemory, a), -err::FileNotFound);
    } else {
      EXPECT_EQ(engine.RenameFile(a, inMemory, c), 0);
      EXPECT_TRUE(FileExistsOnDisk(c));
      EXPECT_FALSE(FileExistsOnDisk(a));
      EXPECT_EQ(engine.DeleteFile(c, inMemory), 0);
      EXPECT_FALSE(FileExistsOnDisk(c));
      EXPECT_EQ(engine.DeleteFile(c, inMemory), -err::FileNotFound);
    }
    // b was kept open to be the occupied target above. It is closed before the delete, which would
    // otherwise be refused.
    engine.CloseFile(fb, inMemory, hb);
    engine.DeleteFile(b, inMemory);
  }
  // A file open in another process can be neither deleted nor renamed.
  const std::string name = dir.File("held.dat");
  WriteText(name, "x");
  // The child opens the file with the operating system call alone, without an engine, so no
  // registry entry can account for the refusals.
  THoldingChild holder([&] { return OpenOSFile(name, true, false, false, false) >= 0 ? 0 : 1; });
  ASSERT_EQ(holder.SetupResult(), 0);
  EXPECT_EQ(engine.DeleteFile(name, false), -err::AccessDenied);
  EXPECT_EQ(engine.RenameFile(name, false, dir.File("moved.dat")), -err::AccessDenied);
  holder.Release();
  EXPECT_EQ(engine.RenameFile(name, false, dir.File("moved.dat")), 0);
}

TEST_F(FileRegistry, CreateOverAFileOpenElsewhereKeepsItsBytes) {
  const std::string name = dir.File("kept.dat");
  WriteText(name, "records");
  for (bool childExclusive : {false, true}) {
    THoldingChild holder([&] {
      static TDataEngine other;
      TBaseFile* file = nullptr;
      bool ro = false, attribute = false;
      return other.OpenFile(name, false, false, false, childExclusive, ro, attribute, file) > 0 ? 0 : 1;
    });
    ASSERT_EQ(holder.SetupResult(), 0);
    TBaseFile* file = nullptr;
    // Creating normally empties an existing file. The refusal must come before that happens, or
    // the holder would lose its records.
    EXPECT_EQ(engine.CreateFile(name, false, false, false, file), -err::AccessDenied) << childExclusive;
    EXPECT_EQ(file, nullptr);
    std::size_t index;
    EXPECT_FALSE(engine.FindFile(name, false, index));
    // The bytes are read with a plain stream while the child still holds the file, so the check
    // does not go through the engine.
    std::ifstream in(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "records");
    holder.Release();
  }
}

TEST_F(FileRegistry, TheParkedOperatingSystemErrorBelongsToItsThread) {
  GetEngineErrors().SetPendingOSError(0);
  // -1 remains if the open does not fail as expected, which keeps that case apart from a parked
  // error of 0.
  std::int32_t seenInThread = -1;
  std::thread failing([&] {
    TBaseFile* file = nullptr;
    if (Open(dir.File("missing.dat"), false, false, file) == -err::FileNotFound)
      seenInThread = GetEngineErrors().GetPendingOSError();
  });
  // The join makes the thread's result visible here before it is read.
  failing.join();
  EXPECT_EQ(seenInThread, err::FileNotFound);
  // The failure in the other thread must not show up in this one, whose parked error was set to 0
  // at the start.
  EXPECT_EQ(GetEngineErrors().GetPendingOSError(), 0);
}

TEST_F(FileRegistry, MemoryFileOutlivesItsLastUser) {
  TBaseFile* file = nullptr;
  EXPECT_EQ(Open("Memory/none.dat", true, false, file), -err::FileNotFound);
  EXPECT_EQ(file, nullptr);
  const std::int32_t h = engine.CreateFile("Memory/t.dat", true, false, false, file);
  ASSERT_GT(h, 0);
  ASSERT_EQ(file->Write(h, "records", 7), 7);
  ASSERT_EQ(engine.CloseFile(file, true, h), 0);
  // The object is still registered, so the pointer remains usable, but the handle was spent by the
  // first close.
  EXPECT_EQ(engine.CloseFile(file, true, h), -err::FileNotFound);  // no open handle left

  TBaseFile* again = nullptr;
  // The name differs in case, separator and a trailing space, and still finds the same file.
  const std::int32_t h2 = Open("MEMORY\\T.DAT ", true, false, again);  // names compare without case
  ASSERT_GT(h2, 0);
  EXPECT_EQ(again, file);
  EXPECT_NE(h2, h);  // handle numbers are never reused
  char buffer[8] = {};
  // The new handle starts at position 0 although the old one had written up to 7. Eight bytes are
  // asked for and seven exist; the eighth stays zero and ends the string for the next check.
  EXPECT_EQ(again->Read(h2, buffer, 8), 7);
  EXPECT_STREQ(buffer, "records");
  engine.CloseFile(again, true, h2);
  EXPECT_EQ(engine.DeleteFile("Memory/t.dat", true), 0);
  // Deleting is what ends a memory file, after which an open fails as for a name never created.
  EXPECT_EQ(Open("Memory/t.dat", true, false, file), -err::FileNotFound);
}

TEST_F(FileRegistry, TemporaryFileGoesWithItsLastHandle) {
  const std::string name = dir.File("temp.dat");
  TBaseFile* file = nullptr;
  // The third argument makes the file temporary: it is on disk while a handle is open and is
  // removed by the last close.
  const std::int32_t h = engine.CreateFile(name, false, true, false, file);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(FileExistsOnDisk(name));
  engine.CloseFile(file, false, h);
  EXPECT_FALSE(FileExistsOnDisk(name));
  std::size_t index;
  EXPECT_FALSE(engine.FindFile(name, false, index));
}

TEST_F(FileRegistry, ReadOnlyFileOpensReadOnly) {
  const std::string name = dir.File("ro.dat");
  WriteText(name, "x");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  TBaseFile* file = nullptr;
  // Both start as false, so true afterwards can only have been set by the engine. The caller asked
  // for write access and learns this way that it did not get it.
  bool readOnly = false, attribute = false;
  const std::int32_t h = engine.OpenFile(name, false, false, false, false, readOnly, attribute, file);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(readOnly);
  EXPECT_TRUE(attribute);
  engine.CloseFile(file, false, h);
  EXPECT_EQ(Open(dir.File("missing.dat"), false, false, file), -err::FileNotFound);
}

TEST_F(FileRegistry, UniqueNamesSkipRegisteredAndExistingNames) {
  // Unique names are built from the first five characters of the thread id, a counter and the
  // extension. The test derives the same prefix to occupy the first numbers beforehand.
  const std::string prefix = std::to_string(GetThreadId()).substr(0, 5);
  WriteText(dir.File(prefix + "0.tmp"), "");
  TBaseFile* file = nullptr;
  // Number 0 exists only on disk and number 1 is also open in the engine, so the first free number
  // is 2.
  const std::int32_t h = engine.CreateFile(dir.File(prefix + "1.tmp"), false, false, false, file);
  ASSERT_GT(h, 0);
  std::string name;
  ASSERT_EQ(engine.MakeUniqueFileName(dir.Path().string(), ".tmp", false, name), 0);
  EXPECT_EQ(name, dir.File(prefix + "2.tmp"));
  EXPECT_TRUE(FileExistsOnDisk(name));  // claimed on disk
  // A trailing separator on the folder must not be doubled in the result. Number 2 is now taken by
  // the claim above, so 3 follows.
  ASSERT_EQ(engine.MakeUniqueFileName(dir.Path().string() + "/", ".tmp", false, name), 0);
  EXPECT_EQ(name, dir.File(prefix + "3.tmp"));
  engine.CloseFile(file, false, h);

  TBaseFile* memory = nullptr;
  const std::int32_t hm = engine.CreateFile("Memory/" + prefix + "0.tmp", true, false, false, memory);
  ASSERT_GT(hm, 0);
  ASSERT_EQ(engine.MakeUniqueFileName("Memory", ".tmp", true, name), 0);
  // The memory file with number 0 is skipped, while the numbers used on disk do not count for
  // memory names.
  EXPECT_EQ(name, "Memory/" + prefix + "1.tmp");
  engine.CloseFile(memory, true, hm);

  // A folder where nothing can be created gives up instead of hunting forever.
  EXPECT_LT(engine.MakeUniqueFileName(dir.File("no/such/folder"), ".tmp", false, name), 0);
}

TEST_F(FileRegistry, ListFilesOfMemoryAndDisk) {
  for (const char* n : {"Memory/a.dat", "Memory/b.DAT", "Memory/c.idx", "Other/d.dat"}) {
    TBaseFile* f = nullptr;
    const std::int32_t h = engine.CreateFile(n, true, false, false, f);
    ASSERT_GT(h, 0);
    engine.CloseFile(f, true, h);
  }
  std::vector<std::string> list;
  // The mask matches without regard to case, in the folder as in the extension. The last argument
  // set to false strips the extensions from the results.
  engine.ListFiles(true, "memory/*.dat", list, false);
  // Sorted because the test does not rely on the order in which names are listed.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  // The list still holds the previous result, and the check below passes only if the call replaces
  // it. Names come back in the case they were created with.
  engine.ListFiles(true, "Memory/*.*", list, true);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"a.dat", "b.DAT", "c.idx"}));
  // Memory names match like file masks of names: "?" is an ordinary character.
  engine.ListFiles(true, "Memory/?.dat", list, true);
  EXPECT_TRUE(list.empty());
  WriteText(dir.File("x.dat"), "");
  engine.ListFiles(false, dir.File("*.dat"), list, true);
  EXPECT_EQ(list, (std::vector<std::string>{"x.dat"}));
}

TEST_F(FileRegistry, ThreadsShareOneObjectPerName) {
  const std::string name = dir.File("shared.dat");
  WriteText(name, "0123456789");
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed; the main thread reads them only
  // after the joins.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        TBaseFile* file = nullptr;
        const std::int32_t h = Open(name, false, false, file);
        char byte = 0;
        // Thread t seeks to byte t and must read the digit t. A position shared between handles
        // would let one thread read another's digit, since they all work on one object.
        if (h <= 0 || file->Seek(h, kSeekStart, t) != t || file->Read(h, &byte, 1) != 1 || byte != '0' + t ||
            engine.CloseFile(file, false, h) != 0) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
  std::size_t index;
  EXPECT_FALSE(engine.FindFile(name, false, index));  // gone with its last handle
}

// Memory files: reads and writes at and across the end and block edges.
class MemoryFileTest : public FileRegistry {
 protected:
  // The base class starts the engine and has to run first. If the create fails, the fatal
  // assertion keeps the test body from running with a null file.
  void SetUp() override {
    FileRegistry::SetUp();
    handle = engine.CreateFile("Memory/m.dat", true, false, false, file);
    ASSERT_GT(handle, 0);
  }
  TBaseFile* file = nullptr;
  std::int32_t handle = 0;
};

TEST_F(MemoryFileTest, ReadsStopAtTheEnd) {
  ASSERT_EQ(file->Write(handle, "0123456789", 10), 10);
  char buffer[16] = {};
  EXPECT_EQ(file->Seek(handle, kSeekStart, 10), 10);
  EXPECT_EQ(file->Read(handle, buffer, 4), 0);
  // Seeking past the end is allowed and does not enlarge the file; a read there returns 0 bytes.
  EXPECT_EQ(file->Seek(handle, kSeekStart, 50), 50);
  EXPECT_EQ(file->Read(handle, buffer, 4), 0);
  EXPECT_EQ(file->Seek(handle, kSeekStart, 7), 7);
  // Sixteen bytes are asked for at position 7 of 10, so only the last three come back.
  EXPECT_EQ(file->Read(handle, buffer, 16), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(file->Seek(handle, kSeekEnd, 0), 10);
  // 99 is not one of the seek origins, and the answer is -1, not a position.
  EXPECT_EQ(file->Seek(handle, 99, 0), -1);
}

TEST_F(MemoryFileTest, NegativePositionsAreRefused) {
  ASSERT_EQ(file->Write(handle, "abc", 3), 3);
  EXPECT_EQ(file->Seek(handle, kSeekStart, -5), -1);
  EXPECT_EQ(file->Seek(handle, kSeekCurrent, 0), 3);  // unchanged
  // The position is 3 after the write, so moving back by 4 would end at -1.
  EXPECT_EQ(file->Seek(handle, kSeekCurrent, -4), -1);
  EXPECT_EQ(file->GetSize(), 3);
}

TEST_F(MemoryFileTest, DataAcrossBlockEdgesAndZeroWrites) {
  constexpr std::int64_t B = TMemoryFile::kMemoryBlockSize;
  // A copy of exactly two blocks in pieces, ending with an empty piece.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(2 * B));
  std::iota(data.begin(), data.end(), std::uint8_t{1});
  // The condition is <= so that the loop runs once more when everything is written. That round
  // writes a piece of length 0, which must return 0 and change nothing, and then breaks out.
  for (std::int64_t done = 0; done <= 2 * B;) {
    const std::int64_t piece = std::min<std::int64_t>(40000, 2 * B - done);
    ASSERT_EQ(file->Write(handle, data.data() + done, piece), piece);
    if (piece == 0) break;
    done += piece;
  }
  EXPECT_EQ(file->GetSize(), 2 * B);
  // Two full blocks need no third, and the empty write at the very end must not have allocated one
  // either.
  EXPECT_EQ(static_cast<TMemoryFile*>(file)->Allocated(), 2 * B);
  std::vector<std::uint8_t> back(data.size());
  file->Seek(handle, kSeekStart, 0);
  ASSERT_EQ(file->Read(handle, back.data(), 2 * B), 2 * B);
  EXPECT_EQ(back, data);

  // One write straddling the edge between blocks 1 and 2.
  const char text[] = "straddling";
  // Starting four bytes before the edge puts "stra" in the first block and "ddling" in the second.
  ASSERT_EQ(file->Seek(handle, kSeekStart, B - 4), B - 4);
  ASSERT_EQ(file->Write(handle, text, 10), 10);
  char read[10];
  ASSERT_EQ(file->Seek(handle, kSeekStart, B - 4), B - 4);
  ASSERT_EQ(file->Read(handle, read, 10), 10);
  EXPECT_EQ(std::string(read, 10), "straddling");

  // Truncation is its own operation; the blocks stay, the bytes past the new
  // end read as zeros once the file grows again.
  ASSERT_EQ(file->Seek(handle, kSeekStart, 100), 100);
  // The file is cut at the position of this handle, which the seek has just set to 100.
  ASSERT_TRUE(file->Truncate(handle));
  EXPECT_EQ(file->GetSize(), 100);
  EXPECT_EQ(static_cast<TMemoryFile*>(file)->Allocated(), 2 * B);
  ASSERT_EQ(file->Seek(handle, kSeekStart, 200), 200);
  // Writing at 200 grows the file to 201 bytes and leaves 100 to 199 unwritten. Those bytes held
  // the pattern before the cut, so they read as zeros only if the old content is cleared.
  ASSERT_EQ(file->Write(handle, "z", 1), 1);
  std::uint8_t gap[100];
  ASSERT_EQ(file->Seek(handle, kSeekStart, 100), 100);
  ASSERT_EQ(file->Read(handle, gap, 100), 100);
  EXPECT_TRUE(std::all_of(std::begin(gap), std::end(gap), [](std::uint8_t b) { return b == 0; }));
  ASSERT_EQ(file->Seek(handle, kSeekStart, 0), 0);
  ASSERT_TRUE(file->Truncate(handle));
  // Cutting at 0 is the case that gives the blocks back, unlike the cut at 100.
  EXPECT_EQ(static_cast<TMemoryFile*>(file)->Allocated(), 0);
}

TEST_F(MemoryFileTest, TheOpenCountNeverWrapsRound) {
  // Gives back the handle from SetUp so that the count starts from zero. The object survives this,
  // being a memory file, and file stays usable below.
  ASSERT_EQ(engine.CloseFile(file, true, handle), 0);
  TBaseFile* opened = nullptr;
  // 65535 is the largest 16-bit unsigned value. One more open would wrap such a counter to 0 and
  // make a file in heavy use look unused, so it has to be refused and leave the count as it is.
  for (int i = 0; i < 65535; ++i) ASSERT_GT(Open("Memory/m.dat", true, false, opened), 0) << i;
  EXPECT_EQ(file->OpenCount, 65535);
  EXPECT_EQ(Open("Memory/m.dat", true, false, opened), -err::TooManyOpenFiles);
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(file->OpenCount, 65535);
}

TEST_F(MemoryFileTest, LockRanges) {
  struct Case {
    std::int64_t offset;
    std::int64_t length;
    bool granted;
  };
  ASSERT_TRUE(file->LockRange(100, 10));  // 100..109
  ASSERT_TRUE(file->LockRange(200, 1));
  const Case cases[] = {
      {100, 1, false},  // starts where another starts
      {95, 6, false},   // reaches into the range after
      {109, 5, false},  // starts inside the range before
      {90, 10, true},   // ends just before 100
      {110, 90, true},  // 110..199
      {200, 5, false},  {-1, 1, false}, {300, 0, false},
  };
  // The cases run in order and granted ranges stay locked, so the order of the table matters. By
  // the end 90 to 99 and 110 to 199 are held as well. A negative offset and a length of 0 are
  // refused outright.
  for (const Case& c : cases) EXPECT_EQ(file->LockRange(c.offset, c.length), c.granted) << c.offset << "," << c.length;
  EXPECT_FALSE(file->UnlockRange(101, 1));
  EXPECT_TRUE(file->UnlockRange(100, 1));  // the start counts, not the length
  // The freed range fits exactly between the two neighbours granted above, which shows that all
  // ten bytes came free and nothing beyond them is blocked.
  EXPECT_TRUE(file->LockRange(100, 10));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

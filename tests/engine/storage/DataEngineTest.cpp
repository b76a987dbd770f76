#include "engine/storage/DataEngine.h"

#include <gtest/gtest.h>

#include "engine/base/OSFiles.h"
#include "engine/storage/BaseFile.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

TEST(DataEngine, FreshEngineHasTheDefaults) {
  TDataEngine engine;
  const TEngineSettings& s = engine.Settings();
  EXPECT_FALSE(engine.Active());
  EXPECT_FALSE(engine.Windows95());
  const std::vector<std::string> extensions = {
      s.TableDataExtension,        s.TableIndexExtension,        s.TableBlobExtension,
      s.TableDataBackupExtension,  s.TableIndexBackupExtension,  s.TableBlobBackupExtension,
      s.TableDataUpgradeExtension, s.TableIndexUpgradeExtension, s.TableBlobUpgradeExtension,
      s.TableDataTempExtension,    s.TableIndexTempExtension,    s.TableBlobTempExtension};
  EXPECT_EQ(extensions, (std::vector<std::string>{".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk", ".dup", ".iup",
                                                  ".bup", ".dat", ".idx", ".blb"}));
  EXPECT_EQ(s.LockFileName, "tarn.lck");
  EXPECT_FALSE(s.LargeFileSupport);
  EXPECT_FALSE(s.CreateTempTablesInDatabase);
  EXPECT_EQ(s.MaxTableDataBufferSize, 32768);
  EXPECT_EQ(s.MaxTableDataBufferCount, 8192);
  EXPECT_EQ(s.MaxTableIndexBufferSize, 65536);
  EXPECT_EQ(s.MaxTableIndexBufferCount, 8192);
  EXPECT_EQ(s.MaxTableBlobBufferSize, 32768);
  EXPECT_EQ(s.MaxTableBlobBufferCount, 8192);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 1);
  for (std::uint16_t wait : {s.TableReadLockWaitTime, s.TableWriteLockWaitTime, s.TableTransLockWaitTime}) {
    EXPECT_EQ(wait, 3);
  }
  for (std::uint16_t retries : {s.TableReadLockRetryCount, s.TableWriteLockRetryCount, s.TableTransLockRetryCount}) {
    EXPECT_EQ(retries, 32768);
  }
  EXPECT_EQ(s.TableMaxReadLockCount, 100);
  EXPECT_EQ(s.EngineSignature, kDefaultEngineSignature);
}

TEST(DataEngine, SettersAdjustTheirValues) {
  TDataEngine engine;
  const TEngineSettings& s = engine.Settings();
  struct Case {
    void (TDataEngine::*setter)(std::int32_t);
    const std::int32_t TEngineSettings::*field;
    std::int32_t minimum;
  };
  const Case cases[] = {
      {&TDataEngine::SetMaxTableDataBufferSize, &TEngineSettings::MaxTableDataBufferSize, 8192},
      {&TDataEngine::SetMaxTableDataBufferCount, &TEngineSettings::MaxTableDataBufferCount, 16},
      {&TDataEngine::SetMaxTableIndexBufferSize, &TEngineSettings::MaxTableIndexBufferSize, 32768},
      {&TDataEngine::SetMaxTableIndexBufferCount, &TEngineSettings::MaxTableIndexBufferCount, 8},
      {&TDataEngine::SetMaxTableBlobBufferSize, &TEngineSettings::MaxTableBlobBufferSize, 8192},
      {&TDataEngine::SetMaxTableBlobBufferCount, &TEngineSettings::MaxTableBlobBufferCount, 32},
  };
  for (const Case& c : cases) {
    (engine.*c.setter)(1);
    EXPECT_EQ(s.*c.field, c.minimum);
    (engine.*c.setter)(c.minimum + 1);
    EXPECT_EQ(s.*c.field, c.minimum + 1);
  }

  engine.SetTableFilterIndexThreshhold(40);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 40);
  engine.SetTableFilterIndexThreshhold(101);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 40);
  engine.SetTableFilterIndexThreshhold(0);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 0);

  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(s.TableMaxReadLockCount, 100);
  engine.SetTableMaxReadLockCount(7);
  EXPECT_EQ(s.TableMaxReadLockCount, 7);

  engine.SetTableDataExtension("tbl");
  EXPECT_EQ(s.TableDataExtension, ".tbl");
  engine.SetTableBlobBackupExtension(".bk");
  EXPECT_EQ(s.TableBlobBackupExtension, ".bk");
  engine.SetTableIndexTempExtension("");
  EXPECT_EQ(s.TableIndexTempExtension, ".");
}

TEST(DataEngine, StartFixesTheLayoutAndSettingsWaitForStop) {
  TDataEngine engine;
  engine.SetLargeFileSupport(true);
  engine.SetTableReadLockWaitTime(9);
  engine.Start("other.lck");
  EXPECT_TRUE(engine.Active());
  EXPECT_EQ(engine.Settings().LockFileName, "other.lck");
  EXPECT_EQ(engine.LockLayout().LockTop, INT64_MAX);
  EXPECT_EQ(engine.LockLayout().RecordRegionSize, 1'000'000'000);
  EXPECT_EQ(engine.LockLayout().MaxTableFileSize, 128'000'000'000);
  EXPECT_THROW(engine.SetTableReadLockWaitTime(5), EEngineActive);
  EXPECT_THROW(engine.SetTableDataExtension(".x"), EEngineActive);
  EXPECT_THROW(engine.SetMaxTableDataBufferCount(100), EEngineActive);
  EXPECT_EQ(engine.Settings().TableReadLockWaitTime, 9);
  for (int i = 0; i < 100; ++i) EXPECT_LT(engine.Random(65535), 65535u);

  engine.Stop();
  EXPECT_FALSE(engine.Active());
  engine.SetLargeFileSupport(false);
  engine.Start("tarn.lck");
  EXPECT_EQ(engine.Settings().TableReadLockWaitTime, 9);  // kept across stop and start
  EXPECT_EQ(engine.LockLayout().LockTop, 4'294'967'295);
  EXPECT_EQ(engine.LockLayout().RecordRegionSize, 200'000'000);
  EXPECT_EQ(engine.LockLayout().MaxTableFileSize, 4'000'000'000);
}

TEST(DataEngine, StopEmptiesTheInMemoryDatabase) {
  TDataEngine engine;
  engine.Start("tarn.lck");
  TBaseFile* file = nullptr;
  const std::int32_t handle = engine.CreateFile("Memory/customer.dat", true, false, false, file);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(file->Write(handle, "abc", 3), 3);
  ASSERT_EQ(engine.CloseFile(file, true, handle), 0);
  EXPECT_TRUE(engine.FileExists("Memory/customer.dat", true));
  engine.Stop();
  engine.Start("tarn.lck");
  EXPECT_FALSE(engine.FileExists("Memory/customer.dat", true));
}

TEST(DataEngine, StopRemovesTemporaryFilesStillOpen) {
  belvane::testing::TempDir dir;
  const std::string name = dir.File("_temp.dat");
  TDataEngine engine;
  engine.Start("tarn.lck");
  TBaseFile* file = nullptr;
  const std::int32_t handle = engine.CreateFile(name, false, true, false, file);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(FileExistsOnDisk(name));
  engine.Stop();
  EXPECT_FALSE(FileExistsOnDisk(name));
}

TEST(DataEngine, ErrorsGoThroughTheEngineErrorContext) {
  TDataEngine engine;
  try {
    engine.RaiseError(err::TableFull, {.Table = "orders"});
    FAIL() << "RaiseError returned";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::TableFull);
    EXPECT_STREQ(e.what(), "Tarn Engine Error # 9479 The table 'orders' is full and cannot contain any more data");
  }
  EXPECT_EQ(engine.GetErrorContext().TableName, "orders");
  engine.ClearErrorContext();
  EXPECT_EQ(engine.GetErrorContext().ErrorCode, 0);
}

TEST(DataEngine, SignatureDigestFollowsTheSignature) {
  TDataEngine engine;
  TDigest expected;
  ComputeStringDigest(kDefaultEngineSignature, expected);
  EXPECT_EQ(engine.Settings().SignatureDigest, expected);
  // The MD5 digest of "abc".
  engine.SetEngineSignature("abc");
  const TDigest abc = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                       0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(engine.Settings().EngineSignature, "abc");
  EXPECT_EQ(engine.Settings().SignatureDigest, abc);
  engine.Start("tarn.lck");
  EXPECT_THROW(engine.SetEngineSignature("other"), EEngineActive);
  EXPECT_EQ(engine.Settings().SignatureDigest, abc);
}

TEST(DataEngine, TextSettingsAreCutTo255Characters) {
  TDataEngine engine;
  const std::string longText(300, 'n');
  engine.SetEngineSignature(longText);
  TDigest cut;
  ComputeStringDigest(longText.substr(0, 255), cut);
  EXPECT_EQ(engine.Settings().EngineSignature, longText.substr(0, 255));
  EXPECT_EQ(engine.Settings().SignatureDigest, cut);
  engine.SetLockFileName(longText);
  EXPECT_EQ(engine.Settings().LockFileName, longText.substr(0, 255));
  engine.SetTableDataExtension(longText);
  EXPECT_EQ(engine.Settings().TableDataExtension, "." + longText.substr(0, 254));
  engine.Start(std::string(256, 'k'));
  EXPECT_EQ(engine.Settings().LockFileName, std::string(255, 'k'));
}

TEST(DataEngine, GetDataEngineIsOneObject) { EXPECT_EQ(&GetDataEngine(), &GetDataEngine()); }

}  // namespace
}  // namespace tarn

// A damaged archive is answered with an error, never a crash, an overrun or
// a partly written file in place.
#include <gtest/gtest.h>

#include <climits>

#include "ArchiveTestSupport.h"
#include "backup/BackupFile.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ArchiveFields;
using testing::FolderContents;
using testing::Int32Bytes;
using testing::ReadBytes;
using testing::TArchiveField;
using testing::TempDir;
using testing::WriteBytes;

using TContents = std::vector<std::pair<std::string, std::string>>;

// Builds one good archive for each test and keeps its bytes and field offsets. The tests damage a
// copy at a known field and hand it to ExpectCleanFailure, which restores it and judges the
// outcome.
class CorruptArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The three files cover the cases of the format: table data that compresses, an empty file
    // whose segment has no blocks, and 20000 random bytes whose first 16384 do not shrink and are
    // stored raw.
    WriteBytes(dir_.File("src/a.dat"), testing::TableBytes(40000, 1));
    WriteBytes(dir_.File("src/b.dat"), "");
    WriteBytes(dir_.File("src/c.dat"), testing::RandomBytes(20000, 2));
    TBackupFile backup;
    backup.SetBackupTitle("Weekly");
    ASSERT_TRUE(backup.Backup({dir_.File("src/*.dat")}, dir_.File("good.001")));
    good_ = ReadBytes(dir_.File("good.001"));
    fields_ = ArchiveFields(good_, true);
    original_ = FolderContents(dir_.File("src"));
  }

  // Restores a damaged copy over a destination that already holds the
  // engine's files, and checks that it fails cleanly: an error code that
  // names the damage, and every file either untouched or complete.
  void ExpectCleanFailure(const std::string& bytes, const std::string& what,
                          std::vector<int> allowed = {3, 5, 6}) {
    const std::string archive = dir_.File("bad.001");
    WriteBytes(archive, bytes);
    const std::string out = dir_.File("out");
    // Cleared on every call, so nothing from the previous damaged copy can affect this one.
    std::filesystem::remove_all(out);
    // The old contents differ from the archived ones, so the check below can tell an untouched
    // file from a restored one.
    for (const auto& [name, data] : original_) WriteBytes(out + "/" + name, "previous " + name);

    TBackupFile restore;
    std::vector<int> errors;
    restore.OnError = [&](TBackupFile&, int code, const std::string& text) {
      errors.push_back(code);
      EXPECT_EQ(text, BackupErrorText(code));
    };
    EXPECT_FALSE(restore.Restore(archive, out)) << what;
    // Exactly one report for each failed restore; stopping here also protects the errors[0] below.
    ASSERT_EQ(errors.size(), 1u) << what;
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), errors[0]), allowed.end())
        << what << ": error " << errors[0];
    const TContents now = FolderContents(out);
    // A higher count means a leftover file, a lower one a file that was lost. Equal counts also
    // make the index into original_ valid, and both lists are sorted, so equal positions belong
    // together.
    ASSERT_EQ(now.size(), original_.size()) << what << ": a temporary file was left";
    for (std::size_t i = 0; i < now.size(); ++i) {
      EXPECT_EQ(now[i].first, original_[i].first) << what;
      const bool previous = now[i].second == "previous " + now[i].first;
      // Files restored before the damage was met may be new, the others must be old; a mixture
      // within one file fails.
      EXPECT_TRUE(previous || now[i].second == original_[i].second) << what << ": " << now[i].first;
    }
  }

  // Overwrites in place without changing the length, so the offsets in fields_ still hold for the
  // copy.
  std::string Replace(std::size_t offset, const std::string& bytes) const {
    std::string copy = good_;
    copy.replace(offset, bytes.size(), bytes);
    return copy;
  }

  TempDir dir_;
  std::string good_;
  std::vector<TArchiveField> fields_;
  TContents original_;
};

TEST_F(CorruptArchiveTest, TheUndamagedArchiveRestores) {
  // The baseline: without it, a Restore that always failed would pass every other test here.
  TBackupFile restore;
  ASSERT_TRUE(restore.Restore(dir_.File("good.001"), dir_.File("fresh")));
  EXPECT_EQ(FolderContents(dir_.File("fresh")), original_);
}

TEST_F(CorruptArchiveTest, TruncatedAtEveryFieldBoundary) {
  for (const TArchiveField& field : fields_) {
    // The first field gives an empty file. The last cut removes just the end marker, and even with
    // all entries complete the restore must fail.
    ExpectCleanFailure(good_.substr(0, field.Offset), "cut at " + std::to_string(field.Offset));
    if (field.Size > 1)
      ExpectCleanFailure(good_.substr(0, field.Offset + field.Size / 2),
                         "cut inside " + std::to_string(field.Offset));
  }
}

TEST_F(CorruptArchiveTest, FlippedBytesInEveryLengthField) {
  for (const TArchiveField& field : fields_) {
    if (field.Kind != TArchiveField::TitleLength && field.Kind != TArchiveField::NameLength &&
        field.Kind != TArchiveField::BlockLength)
      continue;
    for (std::size_t byte = 0; byte < 4; ++byte) {
      // Low bit, high bit and sign bit. With 0x01 the title length goes from 6 to 7, which shifts
      // every later field by one byte; with 0x80 the top byte makes a length negative.
      for (unsigned char mask : {0x01, 0x40, 0x80}) {
        std::string bytes = good_;
        bytes[field.Offset + byte] = static_cast<char>(bytes[field.Offset + byte] ^ mask);
        ExpectCleanFailure(bytes, "flip " + std::to_string(mask) + " at " +
                                      std::to_string(field.Offset + byte));
      }
    }
  }
}

TEST_F(CorruptArchiveTest, ExtremeBlockLengths) {
  const TArchiveField* block = nullptr;
  for (const TArchiveField& field : fields_)
    if (field.Kind == TArchiveField::BlockLength) {
      block = &field;
      break;
    }
  ASSERT_NE(block, nullptr);
  // 16385 is one past the block size in either sign, and INT32_MIN has no positive counterpart, so
  // negating it would overflow.
  for (std::int32_t n : {INT32_MIN, INT32_MIN + 1, -16385, 16385, INT32_MAX})
    ExpectCleanFailure(Replace(block->Offset, Int32Bytes(n)), "block length " + std::to_string(n),
                       {5});
  // Title and name lengths far past anything written.
  ExpectCleanFailure(Replace(0, Int32Bytes(-1)), "title length -1", {5});
  ExpectCleanFailure(Replace(0, Int32Bytes(INT32_MAX)), "title length max", {5});
  for (const TArchiveField& field : fields_)
    if (field.Kind == TArchiveField::NameLength) {
      ExpectCleanFailure(Replace(field.Offset, Int32Bytes(INT32_MIN)), "name length min", {5});
      // A positive length of 1073741824, far beyond the size of the archive, so the sign alone
      // cannot give it away.
      ExpectCleanFailure(Replace(field.Offset, Int32Bytes(1 << 30)), "name length huge", {5});
      break;
    }
}

TEST_F(CorruptArchiveTest, FlippedBytesInCompressedData) {
  int damaged = 0;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const TArchiveField& field = fields_[i];
    if (field.Kind != TArchiveField::BlockData) continue;
    // The field before a BlockData is its length. Stored data is raw and has no zlib checksum for
    // a changed byte to contradict.
    if (testing::Int32At(good_, fields_[i - 1].Offset) < 0) continue;  // stored, not compressed
    // The first two bytes are the zlib header, the middle falls in the deflate data and the last
    // belongs to the Adler-32 checksum.
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, field.Size / 2, field.Size - 1}) {
      std::string bytes = good_;
      bytes[field.Offset + at] = static_cast<char>(bytes[field.Offset + at] ^ 0x5A);
      ExpectCleanFailure(bytes, "data byte " + std::to_string(field.Offset + at), {6});
      ++damaged;
    }
  }
  // Guards against a loop that found no compressed block and so tested nothing.
  EXPECT_GT(damaged, 0);
}

TEST_F(CorruptArchiveTest, CompressedBlockWithTrailingOrMissingBytes) {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].Kind != TArchiveField::BlockLength) continue;
    const std::int32_t n = testing::Int32At(good_, fields_[i].Offset);
    if (n <= 0) continue;
    // The same stream announced one byte shorter: it cannot end in its block.
    std::string shorter = good_;
    shorter.replace(fields_[i].Offset, 4, Int32Bytes(n - 1));
    // The byte goes along with the smaller length, so everything after the block stays aligned and
    // the stream itself is what fails, hence code 6 and not 5.
    shorter.erase(fields_[i + 1].Offset + static_cast<std::size_t>(n) - 1, 1);
    ExpectCleanFailure(shorter, "stream cut short", {6});
    // One byte longer: the stream ends before its block does.
    std::string longer = good_;
    longer.replace(fields_[i].Offset, 4, Int32Bytes(n + 1));
    longer.insert(fields_[i + 1].Offset + static_cast<std::size_t>(n), 1, '\0');
    ExpectCleanFailure(longer, "stream with trailing byte", {6});
    // One compressed block is enough; reaching the end of the loop means there was none.
    return;
  }
  FAIL() << "no compressed block";
}

TEST_F(CorruptArchiveTest, WrongSegmentSignature) {
  for (const TArchiveField& field : fields_) {
    if (field.Kind != TArchiveField::Signature) continue;
    // Three bytes change "EC2" to "EC3" and leave the NUL; the next line keeps the letters and
    // damages that NUL. Each segment is tried, not just the first.
    ExpectCleanFailure(Replace(field.Offset, "EC3"), "signature", {5});
    ExpectCleanFailure(Replace(field.Offset + 3, std::string(1, 'x')), "signature end", {5});
  }
}

TEST_F(CorruptArchiveTest, ArchiveThatIsNoArchive) {
  // Too short for even the first four-byte length, which counts as unreadable (3) and not as
  // damaged (5).
  ExpectCleanFailure("", "empty file", {3});
  ExpectCleanFailure("abc", "three bytes", {3});
  ExpectCleanFailure(testing::RandomBytes(5000, 3), "random bytes", {5});
  // No title, a total of 0, a count of -5 and an end marker: complete in form, but the count is
  // impossible.
  ExpectCleanFailure(Int32Bytes(0) + Int32Bytes(0) + Int32Bytes(-5) + Int32Bytes(0), "count", {5});
}

TEST_F(CorruptArchiveTest, VolumeSwitchOutOfOrder) {
  // A single archive whose entry claims a volume that does not follow.
  const auto nameLength = *std::find_if(fields_.begin(), fields_.end(), [](const TArchiveField& f) {
    return f.Kind == TArchiveField::NameLength;
  });
  // 12 is the length of the name: nine characters of "NEXT:DISK" and three digits. Volume 1 is the
  // one being read, so it cannot come next.
  std::string bytes = good_.substr(0, nameLength.Offset) + Int32Bytes(12) + "NEXT:DISK001";
  ExpectCleanFailure(bytes, "back to volume 1", {5});
  bytes = good_.substr(0, nameLength.Offset) + Int32Bytes(12) + "NEXT:DISK0x2";
  ExpectCleanFailure(bytes, "not a number", {5});
  // The number would be 2, the volume that does follow, so the fourth digit is the reason for the
  // refusal.
  bytes = good_.substr(0, nameLength.Offset) + Int32Bytes(13) + "NEXT:DISK0002";
  ExpectCleanFailure(bytes, "four digits", {5});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

#include "app/shell/DatabaseRestoreJournal.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/base/Digest.h"
#include "engine/storage/DataEngine.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// The engine's own table extensions: .dat, .idx, .blb.
const tarn::TEngineSettings kSettings;

const std::vector<TRestoreFileMove> kJournalMoves = {
    {.Table = "customer", .Name = "customer.dat", .Kept = "0.old", .Staged = "customer.dat"},
    {.Table = "customer", .Name = "customer.blb", .Kept = "", .Staged = "Customer.BLB"},
    {.Table = "letter", .Name = "letter.idx", .Kept = "2.old", .Staged = ""},
};

// The digest over everything before it, put back after a change, so that
// only the check of the change itself can refuse the bytes.
void JournalResealed(std::vector<std::uint8_t>& bytes) {
  tarn::TDigest digest{};
  tarn::ComputeBufferDigest(bytes.data(), static_cast<std::uint32_t>(bytes.size() - 16), digest);
  std::copy(digest.begin(), digest.end(), bytes.end() - 16);
}

TEST(DatabaseRestoreJournal, EveryMoveReadsBackAsWritten) {
  const std::vector<std::uint8_t> bytes = EncodeRestoreJournal(kJournalMoves);
  // Header, four names of each file with their lengths, the digest.
  std::size_t names = 0;
  for (const TRestoreFileMove& move : kJournalMoves)
    names += 8 + move.Table.size() + move.Name.size() + move.Kept.size() + move.Staged.size();
  EXPECT_EQ(bytes.size(), 12 + names + 16);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "BelvRest");
  EXPECT_EQ(DecodeRestoreJournal(bytes, kSettings), kJournalMoves);
}

TEST(DatabaseRestoreJournal, BytesThatAreNotAJournalAreRefused) {
  const std::vector<std::uint8_t> good = EncodeRestoreJournal(kJournalMoves);
  const struct {
    const char* What;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"cut in the digest", [](auto& b) { b.pop_back(); }},
      {"cut in a name", [](auto& b) { b.resize(20); }},
      {"a byte after the digest", [](auto& b) { b.push_back(0); }},
      {"a flipped byte", [](auto& b) { b[30] ^= 0x01; }},
      {"another signature", [](auto& b) { b[0] = 'X'; JournalResealed(b); }},
      {"another version", [](auto& b) { b[8] = 2; JournalResealed(b); }},
      {"more files than written", [](auto& b) { b[10] = 4; JournalResealed(b); }},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.Damage(bytes);
    EXPECT_FALSE(DecodeRestoreJournal(bytes, kSettings)) << c.What;
  }
}

// A journal names files of one folder only: a name that leads elsewhere, or
// a file that neither goes nor comes, is no journal even with its digest.
TEST(DatabaseRestoreJournal, NamesOutsideTheirFolderAreRefused) {
  const struct {
    const char* What;
    TRestoreFileMove Move;
  } cases[] = {
      {"a folder in the name", {.Table = "t", .Name = "../t.dat", .Kept = "1.old", .Staged = "t.dat"}},
      {"a parent as kept name", {.Table = "t", .Name = "t.dat", .Kept = "..", .Staged = "t.dat"}},
      {"a backslash", {.Table = "t", .Name = "t.dat", .Kept = "1.old", .Staged = "a\\t.dat"}},
      {"no name", {.Table = "t", .Name = "", .Kept = "1.old", .Staged = "t.dat"}},
      {"no table", {.Table = "", .Name = "t.dat", .Kept = "1.old", .Staged = "t.dat"}},
      {"nothing moves", {.Table = "t", .Name = "t.dat", .Kept = "", .Staged = ""}},
  };
  // The same file, sound, reads back: each case fails by its change alone.
  ASSERT_TRUE(DecodeRestoreJournal(
      EncodeRestoreJournal({kJournalMoves[0], {.Table = "t", .Name = "t.dat", .Kept = "1.old", .Staged = "t.dat"}}),
      kSettings));
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeRestoreJournal(EncodeRestoreJournal({kJournalMoves[0], c.Move}), kSettings)) << c.What;
  }
}

// A restore moves each table's own files only, under their own names: a
// journal whose digest fits but whose names say anything else is refused,
// so that nothing moves by it.
TEST(DatabaseRestoreJournal, NamesNoRestoreGivesAreRefused) {
  const struct {
    const char* What;
    TRestoreFileMove Move;
  } cases[] = {
      {"another table's file", {.Table = "letter", .Name = "customer.idx", .Kept = "1.old", .Staged = "customer.idx"}},
      {"a file of no table", {.Table = "customer", .Name = "tarn.lck", .Kept = "1.old", .Staged = ""}},
      {"an extension of no table file", {.Table = "customer", .Name = "customer.dbk", .Kept = "1.old", .Staged = ""}},
      {"a staged file of another name", {.Table = "customer", .Name = "customer.idx", .Kept = "", .Staged = "planted"}},
      {"a staged file of another kind",
       {.Table = "customer", .Name = "customer.idx", .Kept = "", .Staged = "customer.dat"}},
      {"a kept name of another position", {.Table = "customer", .Name = "customer.idx", .Kept = "0.old", .Staged = ""}},
      {"a kept name of no position", {.Table = "customer", .Name = "customer.idx", .Kept = "planted", .Staged = ""}},
      {"a file moved twice", {.Table = "customer", .Name = "CUSTOMER.DAT", .Kept = "1.old", .Staged = "customer.dat"}},
  };
  const TRestoreFileMove sound = {.Table = "customer", .Name = "customer.idx", .Kept = "1.old", .Staged = "Customer.IDX"};
  ASSERT_TRUE(DecodeRestoreJournal(EncodeRestoreJournal({kJournalMoves[0], sound}), kSettings));
  for (const auto& c : cases) {
    const std::vector<TRestoreFileMove> moves = {kJournalMoves[0], c.Move};
    EXPECT_FALSE(DecodeRestoreJournal(EncodeRestoreJournal(moves), kSettings)) << c.What;
    EXPECT_FALSE(RestoreMovesAreSound(moves, kSettings)) << c.What;
  }
}

// The names follow the table extensions the engine is configured with.
TEST(DatabaseRestoreJournal, NamesFollowTheConfiguredTableExtensions) {
  tarn::TEngineSettings settings;
  settings.TableDataExtension = ".tbl";
  const std::vector<TRestoreFileMove> moves = {
      {.Table = "customer", .Name = "customer.tbl", .Kept = "0.old", .Staged = "customer.tbl"}};
  EXPECT_EQ(DecodeRestoreJournal(EncodeRestoreJournal(moves), settings), moves);
  EXPECT_FALSE(DecodeRestoreJournal(EncodeRestoreJournal(moves), kSettings));
  EXPECT_FALSE(DecodeRestoreJournal(EncodeRestoreJournal(kJournalMoves), settings));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

#include "app/shell/DatabaseRestoreJournal.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/base/Digest.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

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
  EXPECT_EQ(DecodeRestoreJournal(bytes), kJournalMoves);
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
    EXPECT_FALSE(DecodeRestoreJournal(bytes)) << c.What;
  }
}

// A journal names files of one folder only: a name that leads elsewhere, or
// a file that neither goes nor comes, is no journal even with its digest.
TEST(DatabaseRestoreJournal, NamesOutsideTheirFolderAreRefused) {
  const struct {
    const char* What;
    TRestoreFileMove Move;
  } cases[] = {
      {"a folder in the name", {.Table = "t", .Name = "../t.dat", .Kept = "0.old", .Staged = "t.dat"}},
      {"a parent as kept name", {.Table = "t", .Name = "t.dat", .Kept = "..", .Staged = "t.dat"}},
      {"a backslash", {.Table = "t", .Name = "t.dat", .Kept = "0.old", .Staged = "a\\t.dat"}},
      {"no name", {.Table = "t", .Name = "", .Kept = "0.old", .Staged = "t.dat"}},
      {"no table", {.Table = "", .Name = "t.dat", .Kept = "0.old", .Staged = "t.dat"}},
      {"nothing moves", {.Table = "t", .Name = "t.dat", .Kept = "", .Staged = ""}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeRestoreJournal(EncodeRestoreJournal({kJournalMoves[0], c.Move}))) << c.What;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

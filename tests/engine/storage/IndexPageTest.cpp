/*
 * Checks how an index page keeps its entries in memory and packs them into a fixed-size image. The
 * round trip builds a page, sets its type, inserts entries, saves the image, compares its bytes
 * and loads it into a second page made with the same parameters. In the image the page type is at
 * byte 0, the entry count at 1, the data size at 11 and the entries start at 13. Entry positions
 * count from 1. An entry's compression is registered after its insertion and withdrawn before its
 * deletion, which keeps the page's data size in step with its entries.
 */
#include "engine/storage/IndexPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// The arguments are not in the order of the struct: compression comes third here but last in
// TPageKeyParams, behind noKeyCounts. Params(40, true, 0, true) therefore means compression 0 and
// no key counts.
TPageKeyParams Params(std::uint16_t keyLength, bool unique, std::uint8_t compression, bool noKeyCounts = false) {
  return {keyLength, unique, noKeyCounts, compression};
}

// Adds an entry behind the last one. InsertEntry places it after the given position and moves
// position on to it: with 2 entries, position goes in as 2 and comes out as 3, and the calls that
// follow address entry 3. Only the key's pointer is passed, so the vector must hold at least the
// page's key length.
void Append(TIndexPageData& page, const std::vector<std::uint8_t>& key, std::int32_t reference) {
  std::uint32_t position = page.GetKeyCount();
  page.InsertEntry(key.data(), position);
  page.SetEntryReference(position, reference);
  page.UpdateEntryCompression(position, true);
}

// Zero bytes inside the key survive only if the caller builds the string with a length, as in
// std::string("ABCDEF\0\0", 8). A bare literal would end at its first zero and give a key that is
// too short.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The 13-byte header leaves 4,083 bytes for entries. A leaf entry takes 40 + 4 = 44 bytes, so 92
// fit. A branch entry without key counts has the same size, and 4 more bytes for the count make
// 48, so 85 fit.
TEST(IndexPage, CapacityOfAFourKilobytePageWithFortyByteKeys) {
  TIndexPageData leaf(4096, Params(40, true, 0));
  leaf.SetPageType(pt::Leaf);
  EXPECT_EQ(leaf.GetMaxKeyCount(), 92u);
  TIndexPageData branchWithoutCounts(4096, Params(40, true, 0, true));
  branchWithoutCounts.SetPageType(pt::Branch);
  EXPECT_EQ(branchWithoutCounts.GetMaxKeyCount(), 92u);
  TIndexPageData branch(4096, Params(40, true, 0));
  branch.SetPageType(pt::RootBranch);
  EXPECT_EQ(branch.GetMaxKeyCount(), 85u);

  std::vector<std::uint8_t> key(40, 'k');
  // Compression is 0, so 92 entries take 92 * 44 = 4,048 bytes. One more makes 4,092, which is
  // over 4,083. The page still accepts that entry in memory, and only saving it fails.
  for (int i = 0; i < 92; ++i) Append(leaf, key, i);
  EXPECT_FALSE(leaf.IsOverfull());
  std::vector<std::uint8_t> image(4096);
  EXPECT_TRUE(leaf.SaveToFileImage(image.data()));
  Append(leaf, key, 93);
  EXPECT_TRUE(leaf.IsOverfull());
  EXPECT_FALSE(leaf.SaveToFileImage(image.data())) << "an overfull page never spills past its image";
}

// A compressed leaf holds many more entries than a page holds
// uncompressed, each whole in memory: the room it holds follows its entries
// as they grow, and what deleting half of them (as a split does) or loading
// a page less full leaves unused goes back.
TEST(IndexPage, HeldBytesFollowTheEntries) {
  const TPageKeyParams params = Params(30, true, kc::Full);
  TIndexPageData leaf(4096, params);
  leaf.SetPageType(pt::Leaf);
  // The most a page may hold for its entries: half as much again as they use, plus eight entries.
  // With 100 entries of 40 bytes that is 4,000 + 2,000 + 320 = 6,320 bytes.
  const auto near = [&](const TIndexPageData& page) {
    const std::size_t used = static_cast<std::size_t>(page.GetKeyCount()) * page.GetEntrySize();
    return used + used / 2 + 8 * page.GetEntrySize();
  };
  // Keys alike but for their last two bytes take a few bytes each on disk.
  std::vector<std::uint8_t> key(30, 'k');
  std::int32_t count = 0;
  // The loop ends with the first entry that no longer fits, so the page is overfull when it
  // leaves. The key number is written high byte first, 300 as 1 and 44, which keeps the keys
  // ascending and lets neighbours share 28 or 29 bytes.
  while (!leaf.IsOverfull()) {
    key[28] = static_cast<std::uint8_t>(count / 256);
    key[29] = static_cast<std::uint8_t>(count % 256);
    Append(leaf, key, count++);
    // While near() is still below 5,000 bytes that figure is the bound, so a page with few entries
    // may hold more room than they use.
    ASSERT_LE(leaf.HeldBytes(), std::max(near(leaf), std::size_t{5000})) << count;
  }
  // Uncompressed, 4,083 / 34 gives 120 entries, so more than 360 must have gone in. Without this
  // check the test could pass on a page that never grew far beyond its plain capacity.
  ASSERT_GT(leaf.GetKeyCount(), 3 * leaf.GetMaxKeyCount());
  // Deletes from the end until half the entries are left, which also makes the overfull page fit
  // its image again. The compression is withdrawn while the entry is still there to be measured.
  while (leaf.GetKeyCount() > count / 2) {
    std::uint32_t position = leaf.GetKeyCount();
    leaf.UpdateEntryCompression(position, false);
    leaf.DeleteEntry(position);
  }
  EXPECT_LE(leaf.HeldBytes(), near(leaf));
  std::vector<std::uint8_t> image(4096);
  ASSERT_TRUE(leaf.SaveToFileImage(image.data()));
  TIndexPageData back(4096, params);
  ASSERT_TRUE(back.LoadFromFileImage(image.data()));
  EXPECT_EQ(back.GetKeyCount(), leaf.GetKeyCount());
  EXPECT_LE(back.HeldBytes(), near(back));
  // A page made anew over a unit that held a grown page keeps no more room
  // than a new page.
  back.Reset(4096, params);
  EXPECT_LE(back.HeldBytes(), TIndexPageData(4096, params).HeldBytes());
}

// The first entry takes a count byte, 4 key bytes and a 4-byte reference, 9 in all. AAAC shares 3
// bytes with AAAB, so it stores the count 3, the letter C and its reference: 6 more, 15 together.
TEST(IndexPage, DuplicatePrefixCompressionOfTwoKeys) {
  TIndexPageData page(1024, Params(4, true, 1));
  page.SetPageType(pt::RootLeaf);
  Append(page, Bytes("AAAB"), 7);
  Append(page, Bytes("AAAC"), 8);
  EXPECT_EQ(page.GetDataSize(), 15);
  EXPECT_EQ(page.GetDuplicateCount(2), 3);

  // Filled with 0xEE so that the zeros expected from byte 28 (13 + 15) to the end prove that
  // saving clears the unused rest of the page.
  std::vector<std::uint8_t> image(1024, 0xEE);
  ASSERT_TRUE(page.SaveToFileImage(image.data()));
  const std::vector<std::uint8_t> expected = {0, 'A', 'A', 'A', 'B', 7, 0, 0, 0, 3, 'C', 8, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 13, image.begin() + 28), expected);
  EXPECT_EQ(image[0], pt::RootLeaf);
  EXPECT_EQ(ReadU16LE(&image[1]), 2);
  EXPECT_EQ(ReadU16LE(&image[11]), 15);
  for (std::size_t i = 28; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;

  TIndexPageData back(1024, Params(4, true, 1));
  ASSERT_TRUE(back.LoadFromFileImage(image.data()));
  // The image holds only the C of this key. Loading has to take the three bytes before it from
  // entry 1.
  EXPECT_EQ(std::memcmp(back.GetEntryKey(2), "AAAC", 4), 0);
  EXPECT_EQ(back.GetEntryReference(2), 8);
  EXPECT_EQ(back.GetDataSize(), 15);
}

// Six of the ten key bytes are trailing zeros. What remains is the count 6, four key bytes and the
// reference, low byte first: 1 + 4 + 4 = 9 bytes. The zeros must be back in the key after loading,
// since the image no longer has them.
TEST(IndexPage, TrailingZeroCompressionRestoresTheZeros) {
  TIndexPageData page(1024, Params(10, true, 2));
  page.SetPageType(pt::Leaf);
  const std::vector<std::uint8_t> key = {'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0};
  Append(page, key, 0x11223344);
  EXPECT_EQ(page.GetTrailingCount(1), 6);
  EXPECT_EQ(page.GetDataSize(), 9);
  std::vector<std::uint8_t> image(1024);
  ASSERT_TRUE(page.SaveToFileImage(image.data()));
  const std::vector<std::uint8_t> expected = {6, 'a', 'b', 'c', 'd', 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 13, image.begin() + 22), expected);

  TIndexPageData back(1024, Params(10, true, 2));
  ASSERT_TRUE(back.LoadFromFileImage(image.data()));
  EXPECT_EQ(std::vector<std::uint8_t>(back.GetEntryKey(1), back.GetEntryKey(1) + 10), key);
}

TEST(IndexPage, NonUniqueKeyKeepsItsRecordIDSuffix) {
  // Seven bytes before the 4-byte RecordID, all zero: they are dropped, the
  // suffix is stored.
  TIndexPageData page(1024, Params(11, false, 3));
  page.SetPageType(pt::Leaf);
  const std::vector<std::uint8_t> key = {0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04};
  Append(page, key, 5);
  EXPECT_EQ(page.GetTrailingCount(1), 7);
  // Key length, less the shared prefix (0), less the dropped zeros (7), plus 6 for the two count
  // bytes and the 4-byte reference: 10 bytes.
  EXPECT_EQ(page.GetDataSize(), 11 - 0 - 7 + 6);
  std::vector<std::uint8_t> image(1024);
  ASSERT_TRUE(page.SaveToFileImage(image.data()));
  const std::vector<std::uint8_t> expected = {0, 7, 1, 2, 3, 4, 5, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 13, image.begin() + 23), expected);
  TIndexPageData back(1024, Params(11, false, 3));
  ASSERT_TRUE(back.LoadFromFileImage(image.data()));
  EXPECT_EQ(std::vector<std::uint8_t>(back.GetEntryKey(1), back.GetEntryKey(1) + 11), key);
}

// Every compressed leaf form that keeps or drops the 4-byte RecordID suffix
// of a key that is not unique, byte for byte.
TEST(IndexPage, CompressedLeafEntryForms) {
  using Key = std::vector<std::uint8_t>;
  struct Case {
    const char* what;
    TPageKeyParams params;
    std::vector<Key> keys;  // entry i carries reference i
    std::vector<std::uint8_t> entries;
  };
  // The expected bytes put the counts first, then the remaining key bytes, then the reference. In
  // the unique mode 3 case the second key shares "ab" and drops two zeros, so it becomes 2, 2,
  // 'd', 'e' and reference 2: 8 bytes after the 9 of the first entry.
  const std::vector<Case> cases = {
      {"mode 1, not unique: prefix taken from the previous key, suffix inline",
       Params(6, false, 1),
       {{'a', 'b', 1, 0, 0, 0}, {'a', 'b', 2, 0, 0, 0}},
       {0, 'a', 'b', 1, 0, 0, 0, 1, 0, 0, 0, /**/ 2, 2, 0, 0, 0, 2, 0, 0, 0}},
      {"mode 2, not unique: zeros before the suffix dropped, suffix kept",
       Params(8, false, 2),
       {{'x', 'y', 0, 0, 1, 2, 3, 4}},
       {2, 'x', 'y', 1, 2, 3, 4, 1, 0, 0, 0}},
      {"mode 3, unique: prefix and trailing zeros both dropped",
       Params(6, true, 3),
       {{'a', 'b', 'c', 0, 0, 0}, {'a', 'b', 'd', 'e', 0, 0}},
       {0, 3, 'a', 'b', 'c', 1, 0, 0, 0, /**/ 2, 2, 'd', 'e', 2, 0, 0, 0}},
      {"mode 3, not unique: separate suffix, then at most 4 bytes left with no trailing count",
       Params(6, false, 3),
       {{'a', 0, 1, 0, 0, 0}, {'a', 0, 2, 0, 0, 0}},
       {0, 1, 'a', 1, 0, 0, 0, 1, 0, 0, 0, /**/ 2, 0, 2, 0, 0, 0, 2, 0, 0, 0}},
  };
  // Saves each case, compares the data size in the page and in the header as well as the entry
  // bytes, then reads everything back. The loop over the loaded page counts from 1, so entry i
  // belongs to keys[i - 1].
  for (const Case& c : cases) {
    TIndexPageData page(1024, c.params);
    page.SetPageType(pt::Leaf);
    for (std::size_t i = 0; i < c.keys.size(); ++i) Append(page, c.keys[i], static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(page.GetDataSize(), static_cast<std::int32_t>(c.entries.size())) << c.what;
    std::vector<std::uint8_t> image(1024, 0xEE);
    ASSERT_TRUE(page.SaveToFileImage(image.data())) << c.what;
    EXPECT_EQ(ReadU16LE(&image[11]), c.entries.size()) << c.what;
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 13, image.begin() + 13 + static_cast<std::ptrdiff_t>(c.entries.size())),
              c.entries)
        << c.what;
    TIndexPageData back(1024, c.params);
    ASSERT_TRUE(back.LoadFromFileImage(image.data())) << c.what;
    ASSERT_EQ(back.GetKeyCount(), c.keys.size()) << c.what;
    for (std::uint32_t i = 1; i <= back.GetKeyCount(); ++i) {
      EXPECT_EQ(Key(back.GetEntryKey(i), back.GetEntryKey(i) + c.params.KeyLength), c.keys[i - 1]) << c.what;
      EXPECT_EQ(back.GetEntryReference(i), static_cast<std::int32_t>(i)) << c.what;
    }
  }
}

// The count byte of a mode-1 page's first entry has no predecessor to refer
// to: the reader ignores it.
TEST(IndexPage, FirstDuplicateCountOfAPrefixPageIsIgnored) {
  TIndexPageData page(1024, Params(4, true, 1));
  page.SetPageType(pt::Leaf);
  Append(page, Bytes("WXYZ"), 3);
  std::vector<std::uint8_t> image(1024);
  ASSERT_TRUE(page.SaveToFileImage(image.data()));
  // Seven is more than the 4-byte key could ever share. The load must still succeed, with the
  // count taken as 0 and the data size as 1 + 4 + 4 = 9. In mode 3 a count on the first entry is
  // refused instead, as DamagedImagesAreRefused shows.
  image[13] = 7;
  TIndexPageData back(1024, Params(4, true, 1));
  ASSERT_TRUE(back.LoadFromFileImage(image.data()));
  EXPECT_EQ(std::memcmp(back.GetEntryKey(1), "WXYZ", 4), 0);
  EXPECT_EQ(back.GetDuplicateCount(1), 0);
  EXPECT_EQ(back.GetDataSize(), 9);
}

// A branch entry is stored whole: 5 key bytes, a 4-byte child reference and a 4-byte key count, 13
// bytes in all. The count 300 is 0x012C, stored as 0x2C, 1, 0, 0. UpdateEntryCompression may be
// called on such a page but leaves the data size at 0.
TEST(IndexPage, BranchEntriesCarryChildAndKeyCount) {
  TIndexPageData page(1024, Params(5, true, 3));
  page.SetPageType(pt::Branch);
  std::uint32_t position = 0;
  // The octal escape ends before the letter a, so this is the byte 1 followed by "abcd", five
  // bytes as the key length requires. A hexadecimal escape would swallow the letters as digits.
  page.InsertEntry(Bytes("\1abcd").data(), position);
  page.SetEntryReference(1, 42);
  page.SetEntryKeyCount(1, 300);
  page.UpdateEntryCompression(1, true);
  EXPECT_EQ(page.GetDataSize(), 0) << "branch pages are never compressed";
  std::vector<std::uint8_t> image(1024);
  ASSERT_TRUE(page.SaveToFileImage(image.data()));
  const std::vector<std::uint8_t> expected = {1, 'a', 'b', 'c', 'd', 42, 0, 0, 0, 0x2C, 1, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 13, image.begin() + 26), expected);
  TIndexPageData back(1024, Params(5, true, 3));
  ASSERT_TRUE(back.LoadFromFileImage(image.data()));
  EXPECT_EQ(back.GetEntryKeyCount(1), 300);
  EXPECT_EQ(back.GetTotalKeyCount(), 300);
}

TEST(IndexPage, ParametersPageKeepsItsWholeDataArea) {
  TIndexPageData page(1024, Params(68, false, 3, true));
  page.SetPageType(pt::Parameters);
  // A parameters page uses its data area directly, not as entries. This call has to come before
  // the writes below, because it gives the area its full 1024 - 13 = 1,011 bytes; index 1010 is
  // the last one and lands in image byte 1023.
  page.ExpandToPageSize();
  ASSERT_EQ(page.GetDataLength(), 1011u);
  page.GetData()[0] = 9;
  page.GetData()[1010] = 8;
  std::vector<std::uint8_t> image(1024);
  ASSERT_TRUE(page.SaveToFileImage(image.data()));
  EXPECT_EQ(image[13], 9);
  EXPECT_EQ(image[1023], 8);
  TIndexPageData back(1024, Params(68, false, 3, true));
  ASSERT_TRUE(back.LoadFromFileImage(image.data()));
  EXPECT_EQ(back.GetData()[1010], 8);
}

// Keys drawn from a small alphabet with shared prefixes and zero tails, so
// that every compression mode finds runs to drop.
std::vector<std::uint8_t> RandomKey(std::mt19937& random, std::uint16_t length) {
  std::vector<std::uint8_t> key(length, 0);
  // The + 1u makes the full length possible, so the key ranges from all zeros to no zero tail at
  // all.
  const std::uint32_t filled = random() % (length + 1u);
  for (std::uint32_t i = 0; i < filled; ++i) key[i] = static_cast<std::uint8_t>('A' + random() % 3);
  // About one key in four, if long enough, gets its last four bytes redrawn from 0 to 2. That is
  // where a key that is not unique has its RecordID, so suffixes with and without zeros both
  // occur.
  if (random() % 4 == 0 && length >= 4) {
    for (std::size_t i = length - 4; i < length; ++i) key[i] = static_cast<std::uint8_t>(random() % 3);
  }
  return key;
}

// Mirrors random inserts and deletes in a plain vector of keys and compares the two after a round
// trip. The seed is fixed, so a failing round can be repeated. Compression runs from 1 to 3 and
// never 0, and page sizes are multiples of 8 from 1,024 to 16,376.
TEST(IndexPage, RandomisedPackAndUnpackKeepEveryEntryAndTheDataSize) {
  std::mt19937 random(20261212);
  for (int round = 0; round < 200; ++round) {
    const std::uint16_t keyLength = static_cast<std::uint16_t>(1 + random() % 300);
    const bool unique = random() % 2 == 0;
    const std::uint8_t compression = static_cast<std::uint8_t>(1 + random() % 3);
    const std::uint32_t pageSize = 1024 + 8 * (random() % 1920);
    const TPageKeyParams params = Params(keyLength, unique, compression);
    TIndexPageData page(pageSize, params);
    page.SetPageType(random() % 2 ? pt::Leaf : pt::RootLeaf);
    std::vector<std::vector<std::uint8_t>> keys;
    for (int step = 0; step < 120; ++step) {
      if (!keys.empty() && random() % 3 == 0) {
        std::uint32_t position = 1 + random() % keys.size();
        page.UpdateEntryCompression(position, false);
        // The vector is changed before DeleteEntry, because that call may lower position when the
        // last entry goes. The vector counts from 0 and the page from 1, hence the - 1.
        keys.erase(keys.begin() + position - 1);
        page.DeleteEntry(position);
      } else {
        std::vector<std::uint8_t> key = RandomKey(random, keyLength);
        std::uint32_t position = random() % (keys.size() + 1);
        keys.insert(keys.begin() + position, key);
        page.InsertEntry(key.data(), position);
        page.SetEntryReference(position, static_cast<std::int32_t>(random()));
        page.UpdateEntryCompression(position, true);
      }
      // Changing an entry in the middle also changes what the next one can share. In mode 1,
      // deleting AAAB before AAAC turns the latter from 6 bytes into 9, as it becomes the first
      // entry. The running size must follow such changes at each step.
      ASSERT_EQ(page.GetDataSize(), page.CalcDataSize()) << "round " << round << " step " << step;
    }
    // The steps ignore the page size, so long keys can leave the page overfull, and such a page
    // cannot be saved. Entries are dropped from the end of both page and vector until it fits.
    while (page.IsOverfull()) {
      std::uint32_t position = page.GetKeyCount();
      page.UpdateEntryCompression(position, false);
      keys.pop_back();
      page.DeleteEntry(position);
      ASSERT_EQ(page.GetDataSize(), page.CalcDataSize());
    }
    std::vector<std::uint8_t> image(pageSize);
    ASSERT_TRUE(page.SaveToFileImage(image.data())) << "round " << round;
    EXPECT_EQ(ReadU16LE(&image[11]), page.GetDataSize());
    TIndexPageData back(pageSize, params);
    ASSERT_TRUE(back.LoadFromFileImage(image.data())) << "round " << round;
    ASSERT_EQ(back.GetKeyCount(), keys.size());
    EXPECT_EQ(back.GetDataSize(), page.GetDataSize());
    for (std::uint32_t i = 1; i <= back.GetKeyCount(); ++i) {
      ASSERT_EQ(std::memcmp(back.GetEntryKey(i), keys[i - 1].data(), keyLength), 0) << "round " << round;
      // The vector holds only keys, so the references are compared with those of the saved page.
      ASSERT_EQ(back.GetEntryReference(i), page.GetEntryReference(i));
    }
  }
}

TEST(IndexPage, DamagedImagesAreRefused) {
  // A sound compressed page to damage.
  TIndexPageData page(1024, Params(8, true, 3));
  page.SetPageType(pt::Leaf);
  Append(page, Bytes(std::string("ABCDEF\0\0", 8)), 1);
  Append(page, Bytes(std::string("ABCDXY\0\0", 8)), 2);
  std::vector<std::uint8_t> sound(1024);
  ASSERT_TRUE(page.SaveToFileImage(sound.data()));
  // Entries: [0][2]ABCDEF rec(4) = 12 bytes at 13; [4][2]XY rec(4) = 8 bytes at 25.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    TPageKeyParams params;
  };
  // Each case changes one thing in the sound image, except that the parameters cases change type
  // and count together. The params decide how the same bytes are read: in mode 0 an entry takes 12
  // bytes, so 85 would need 1,020 of the 1,011 available.
  const std::vector<Case> cases = {
      {"page type 5", [](auto& i) { i[0] = 5; }, Params(8, true, 3)},
      {"more entries than bytes", [](auto& i) { WriteU16LE(&i[1], 400); }, Params(8, true, 3)},
      {"data size differs from the entries", [](auto& i) { WriteU16LE(&i[11], 21); }, Params(8, true, 3)},
      {"first entry claims a prefix", [](auto& i) { i[13] = 2; }, Params(8, true, 3)},
      {"duplicate count beyond the key", [](auto& i) { i[25] = 9; }, Params(8, true, 3)},
      {"trailing count beyond the key", [](auto& i) { i[26] = 200; }, Params(8, true, 3)},
      {"uncompressed entries past the page", [](auto& i) { WriteU16LE(&i[1], 85); }, Params(8, true, 0)},
      {"key count 65535", [](auto& i) { WriteU16LE(&i[1], 65535); }, Params(8, true, 1)},
      // Entries of 18 bytes in memory: 56 fit in the 1,011-byte data area.
      {"parameters page with 57 keys", [](auto& i) { i[0] = pt::Parameters; WriteU16LE(&i[1], 57); },
       Params(8, true, 3)},
      {"parameters page with 65535 keys", [](auto& i) { i[0] = pt::Parameters; WriteU16LE(&i[1], 65535); },
       Params(68, false, 3, true)},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that no damage carries over to the next.
    std::vector<std::uint8_t> image = sound;
    c.damage(image);
    TIndexPageData back(1024, c.params);
    EXPECT_FALSE(back.LoadFromFileImage(image.data())) << c.what;
  }
  // A page that runs exactly to its end is sound.
  TIndexPageData full(1024, Params(8, true, 0));
  full.SetPageType(pt::Leaf);
  // 84 entries of 12 bytes take 1,008 of the 1,011 bytes, the highest count that fits. Together
  // with the refused count of 85 this pins the limit from both sides.
  for (int i = 0; i < 84; ++i) Append(full, Bytes("ABCDEFGH"), i);
  std::vector<std::uint8_t> image(1024);
  ASSERT_TRUE(full.SaveToFileImage(image.data()));
  TIndexPageData back(1024, Params(8, true, 0));
  EXPECT_TRUE(back.LoadFromFileImage(image.data()));
  EXPECT_EQ(back.GetKeyCount(), 84);
  // So is a parameters page whose count stays inside its data area; walking
  // its counts reads nothing past the page.
  std::vector<std::uint8_t> params = sound;
  params[0] = pt::Parameters;
  // 56 * 18 = 1,008 bytes still fit, while 57 would need 1,026.
  WriteU16LE(&params[1], 56);
  TIndexPageData loaded(1024, Params(8, true, 3));
  ASSERT_TRUE(loaded.LoadFromFileImage(params.data()));
  // Position 57 is one past the last entry, so the count before it covers all 56 and must equal
  // the total.
  EXPECT_EQ(loaded.GetKeyCountBefore(57), loaded.GetTotalKeyCount());
}

// Position 0 inserts in front, and the position always comes back on the new entry. The page goes
// from b to a, b and then a, b, c. Deleting entry 1 leaves the position at 1, where b has moved
// up.
TEST(IndexPage, InsertAndDeletePositions) {
  TIndexPageData page(1024, Params(1, true, 0));
  page.SetPageType(pt::Leaf);
  std::uint32_t position = 0;
  page.InsertEntry(Bytes("b").data(), position);
  EXPECT_EQ(position, 1u);
  position = 0;
  page.InsertEntry(Bytes("a").data(), position);
  position = 2;
  page.InsertEntry(Bytes("c").data(), position);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(*page.GetEntryKey(1), 'a');
  EXPECT_EQ(*page.GetEntryKey(3), 'c');
  EXPECT_EQ(page.GetKeyCountBefore(3), 2);
  position = 3;
  page.DeleteEntry(position);
  EXPECT_EQ(position, 2u) << "deleting the last entry leaves the position on the new last";
  position = 1;
  page.DeleteEntry(position);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(*page.GetEntryKey(1), 'b');
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// Taking units from the free chains and giving them back: what is given back
// joins its chain only when a flush links it.
#include <gtest/gtest.h>

#include "engine/storage/IndexFile.h"
#include "support/TempDir.h"
#include "tests/engine/storage/NotesTable.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::FileBytes;
using testing::Notes;
using testing::TNotesShop;
using testing::TNotesWriter;
using testing::WriteBytes;

// Takes slots and pages from a table, gives them back, and reads the chain heads before and after
// a flush. The fixture builds a new table in a temporary directory for each test. The two head
// getters return the number the next allocation will use: the head of the chain or, with nothing
// chained, one past the last slot or page. The damage test edits the bytes of the closed data
// file, then opens it through a new shop with the header check off.
class FreeChainsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shop = std::make_unique<TNotesShop>(Dir.Path().string());
    table = &shop->folder->CreateTable("notes", MakeTableWriter(Notes()), false);
  }

  TRecord* Record(std::uint32_t number) {
    TRecord* record = nullptr;
    EXPECT_TRUE(table->GetRecordBuffer(nullptr, number, false, 0, record));
    return record;
  }
  // The number is copied out first, because the buffer goes back to the table on release. State 0
  // replaces the deleted mark that a slot from the chain still carries.
  std::int32_t TakeSlot() {
    TRecord* record = nullptr;
    EXPECT_TRUE(table->AllocRecordSlot(nullptr, record));
    const auto number = static_cast<std::int32_t>(record->Number);
    record->SetRecordState(0);
    table->ReleaseRecordBuffer(record);
    return number;
  }
  void Flush() { table->FlushBuffers(false, false, false, false, false); }

  // Declared before shop and so destroyed after it: the shop is gone before the directory that
  // holds its files.
  TempDir Dir;
  std::unique_ptr<TNotesShop> shop;
  TDataTable* table = nullptr;
};

TEST_F(FreeChainsTest, SlotsGivenBackAreTakenAgainOnlyAfterTheFlushLastFreedFirst) {
  TNotesWriter writer(*table);
  for (int n = 0; n < 4; ++n) writer.Append(1);
  Flush();
  // Slot 1 is given back before slot 4, so the chain must read 4, 1, 0: the slot freed last
  // becomes the head and points to the one freed before it, and 0 ends the chain.
  for (std::uint32_t number : {1u, 4u}) {
    TRecord* record = Record(number);
    table->FreeRecordSlot(*record);
    EXPECT_EQ(record->GetRecordState(), RecordStateDeleted) << "deleted at once for this process";
    table->ReleaseRecordBuffer(record);
  }
  EXPECT_EQ(table->GetFreeRecordNumber(), 5) << "not on the chain before the flush";
  Flush();
  EXPECT_EQ(table->GetFreeRecordNumber(), 4);
  TRecord* head = Record(4);
  EXPECT_EQ(head->GetNextFreeRecord(), 1);
  table->ReleaseRecordBuffer(head);
  TRecord* last = Record(1);
  EXPECT_EQ(last->GetNextFreeRecord(), 0);
  table->ReleaseRecordBuffer(last);

  EXPECT_EQ(TakeSlot(), 4);
  EXPECT_EQ(TakeSlot(), 1);
  EXPECT_EQ(table->GetFreeRecordNumber(), 5) << "the chain is used up";
  EXPECT_EQ(TakeSlot(), 5);
  TRecord* twice = Record(2);
  table->FreeRecordSlot(*twice);
  // The second call fails because the slot is already marked deleted, even though no flush has
  // linked it yet.
  EXPECT_EQ(ErrorCodeOf([&] { table->FreeRecordSlot(*twice); }), err::DataBuffersCorrupt);
  table->ReleaseRecordBuffer(twice);
}

TEST_F(FreeChainsTest, ALiveRecordAtTheHeadOfTheChainIsNeverTaken) {
  TNotesWriter writer(*table);
  for (int n = 0; n < 2; ++n) writer.Append(1);
  Flush();
  shop->folder->CloseTable(*table, false, false, false, false);
  // The shop is destroyed before the bytes are edited, so nothing it holds in memory can be
  // written over the edit.
  shop.reset();
  const std::string name = Dir.File("notes.dat");
  std::vector<std::uint8_t> bytes = FileBytes(name);
  WriteI32LE(&bytes[25], 2);  // the free-slot head names live record 2
  WriteBytes(name, bytes);

  TNotesShop shop(Dir.Path().string());
  TDataTable& damaged = shop.Open(false);
  TRecord* record = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { damaged.AllocRecordSlot(nullptr, record); }), err::DataBuffersCorrupt);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(damaged.GetFreeRecordNumber(), 2) << "the chain is left as it was";
}

TEST_F(FreeChainsTest, APageFreedAndLinkedIsTakenBackAndLeavesTheChainEmpty) {
  TPage* page = nullptr;
  ASSERT_TRUE(table->AllocIndexPage(nullptr, 0, page));
  EXPECT_EQ(page->Number, 1u) << "appended: the chain is empty";
  EXPECT_TRUE(page->Dirty);
  table->ReleaseIndexPage(page);
  Flush();
  ASSERT_TRUE(table->GetIndexPage(nullptr, 0, 1, page));
  table->AddPageToFreeList(*page);
  table->ReleaseIndexPage(page);
  EXPECT_EQ(table->GetFreePageNumber(), 2) << "not on the chain before the flush";
  Flush();
  EXPECT_EQ(table->GetFreePageNumber(), 1);
  ASSERT_TRUE(table->GetIndexPage(nullptr, 0, 1, page));
  EXPECT_EQ(page->Contents().GetNextPage(), 0);
  EXPECT_EQ(page->Contents().GetKeyCount(), 0);
  table->ReleaseIndexPage(page);

  ASSERT_TRUE(table->AllocIndexPage(nullptr, 0, page));
  EXPECT_EQ(page->Number, 1u);
  table->ReleaseIndexPage(page);
  EXPECT_EQ(table->GetFreePageNumber(), 2) << "the chain is empty again";
  // Page 1 was used again instead of a new page being appended, so the count is still one.
  EXPECT_EQ(table->GetIndexPageCount(), 1u);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

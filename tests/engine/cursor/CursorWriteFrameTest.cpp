// The frame of the record writes: the before and after triggers with the
// images they get, the record-error handler's three answers, and internal
// cursors, which run neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Abort.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::kCode;
using testing::kName;
using testing::MakeField;

using TBytes = std::vector<std::uint8_t>;

// Name String(20) and Code Integer, the primary index unique on Code.
TTableDefinition FrameTable() {
  // Key fields are listed by field number, so the 2 below means Code. The unique key lets the
  // tests make an insert or update fail at will: a code already in the table is refused.
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "Name", dt::String, 20, kName), MakeField(2, "Code", dt::Integer, 0, kCode)};
  TIndexDescriptor primary;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = 2;
  // One leading byte, then the four bytes of the Integer: 5 in all, as the field itself is laid
  // out in a record.
  primary.KeyLength = 1 + 4;
  primary.Unique = true;
  definition.Indexes = {primary};
  definition.IndexPageSize = 1024;
  return definition;
}

// The images are copies, because the tests look at them after the write has returned.
struct TTriggerCall {
  TTriggerKind Kind;
  TBytes Old;
  TBytes New;
  std::int32_t Number;
};

// Code is -1 when the exception is not an ETarnEngineError, so a foreign exception still shows up
// as a recorded call.
struct TErrorCall {
  TRecordErrorOperation Operation;
  int Code;
  std::int32_t Number;
};

// A field is one byte, which Image sets to 1, followed by its value; the + 1 skips that byte. The
// byte itself is not checked, so the field must hold a value.
std::int32_t CodeOf(const TBytes& record) { return ReadI32LE(record.data() + kCode + 1); }
void SetCode(std::uint8_t* record, std::int32_t code) { WriteI32LE(record + kCode + 1, code); }
bool AllZero(const TBytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Both hooks are installed once on the engine and record each call. A test steers them through
// OnTrigger and OnError, then compares what was recorded with what the table holds.
class WriteFrameTest : public ::testing::Test {
 protected:
  WriteFrameTest() : Shop(Dir.Path().string()) {
    // The table is made and closed before the hooks are set, so each test opens it through its own
    // cursor. It is created as "t" and opened as "T": both spellings must reach the same table.
    TDataTable& created = Shop.folder->CreateTable("t", MakeTableWriter(FrameTable()), false);
    Shop.folder->CloseTable(created, false, false, false, false);
    Shop.engine.SetOnTrigger([this](TTriggerKind kind, THookSession*, std::uint8_t* oldImage,
                                    std::uint8_t* newImage, std::int32_t number, TDataCursor* cursor,
                                    TDataDirectory* directory) {
      // A trigger raised for a cursor other than Cursor fails here, so the extra cursors some
      // tests open may hold locks but must not write.
      EXPECT_EQ(cursor, Cursor.get());
      EXPECT_EQ(directory, Shop.folder);
      const std::size_t size = cursor->GetRecordSize();
      // Recorded before OnTrigger runs: a before trigger's entry shows the image as the engine
      // passed it, without the test's own changes.
      Triggers.push_back({kind, TBytes(oldImage, oldImage + size), TBytes(newImage, newImage + size), number});
      if (OnTrigger) OnTrigger(kind, newImage);
    });
    Shop.engine.SetOnRecordError([this](TRecordErrorOperation operation, THookSession*, TRecordErrorAnswer& answer,
                                        const std::exception& error, std::uint8_t* image, std::int32_t number,
                                        TDataCursor*, TDataDirectory*) {
      const auto* engineError = dynamic_cast<const ETarnEngineError*>(&error);
      // Recorded before the count is tested, so the first error makes the size 1 and asks OnError,
      // and a second makes it 2 and gets Raise. A test expecting another answer must clear Errors
      // first. With no OnError the answer stays as the engine set it.
      Errors.push_back({operation, engineError != nullptr ? engineError->ErrorCode : -1, number});
      // A retry that fails again is answered Raise: a broken retry must end.
      if (OnError) answer = Errors.size() > 1 ? TRecordErrorAnswer::Raise : OnError(image);
    });
  }

  // Options passed in replace the default as a whole, so a test that passes its own and uses GoTo
  // must ask for the natural order again. Record gets its size here and is usable only after Open.
  TDataCursor& Open(const TCursorOpenOptions& options = {.NaturalOrderOnOpen = true}) {
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open(options);
    Record.assign(Cursor->GetRecordSize(), 0);
    return *Cursor;
  }

  // Needs an open cursor for the record size. Everything outside the two fields stays zero,
  // including the record number at offset 1 and the RecordID, which the write fills in.
  TBytes Image(const std::string& name, std::int32_t code) const {
    TBytes image(Cursor->GetRecordSize(), 0);
    image[kName] = 1;
    // Cut at the 20 bytes of the field, so that a longer name cannot run into what follows it.
    std::memcpy(image.data() + kName + 1, name.data(), std::min<std::size_t>(name.size(), 20));
    image[kCode] = 1;
    SetCode(image.data(), code);
    return image;
  }

  // AppendRecord writes the new record's number into the image it was given, at offset 1, and that
  // is where it is read back from.
  std::int32_t Append(const std::string& name, std::int32_t code) {
    TBytes image = Image(name, code);
    Cursor->AppendRecord(image.data());
    return ReadI32LE(image.data() + 1);
  }

  // Stands the (natural-order) cursor on record number and reads it.
  void GoTo(std::int32_t number) {
    // In the natural order a bookmark is just the record number in four little-endian bytes. The
    // assertions need a void function, so the reading is done here and Read only returns the
    // buffer.
    TBytes bookmark(4);
    WriteI32LE(bookmark.data(), number);
    ASSERT_TRUE(Cursor->SetToBookmark(bookmark, false));
    ASSERT_EQ(Cursor->GetCurrentRecord(Record.data()), ReadOK);
  }

  // Moves the cursor and overwrites Record as well as returning a copy; callers rely on the new
  // position for the edit or delete that follows.
  TBytes Read(std::int32_t number) {
    GoTo(number);
    return Record;
  }

  bool Locked(std::int32_t number) {
    TDataTable& table = Cursor->GetTable();
    // The lock set can be shorter than the record number; such a record counts as unlocked, and
    // the size test keeps TestBit from being asked about it.
    return number <= static_cast<std::int32_t>(table.LockedRecords.Size()) && table.LockedRecords.TestBit(number);
  }

  // Declaration order matters: Shop is built from Dir's path, and Cursor, declared after both, is
  // destroyed before the folder it works on.
  TempDir Dir;
  testing::TCursorShop Shop;
  std::unique_ptr<TDataCursor> Cursor;
  TBytes Record;
  std::vector<TTriggerCall> Triggers;
  std::vector<TErrorCall> Errors;
  std::function<void(TTriggerKind, std::uint8_t*)> OnTrigger;
  std::function<TRecordErrorAnswer(std::uint8_t*)> OnError;
};

TEST_F(WriteFrameTest, TriggersGetTheImagesOfEachWrite) {
  Open();
  TBytes image = Image("a", 1);
  // AppendRecord numbers the caller's image, so what was handed in has to be copied first to
  // compare it with the before trigger's image.
  const TBytes given = image;
  Cursor->AppendRecord(image.data());
  const std::int32_t number = ReadI32LE(image.data() + 1);
  const TBytes stored = Read(number);
  ASSERT_EQ(Triggers.size(), 2u);
  EXPECT_EQ(Triggers[0].Kind, TTriggerKind::BeforeInsert);
  EXPECT_TRUE(AllZero(Triggers[0].Old));
  EXPECT_EQ(Triggers[0].New, given);
  // No record number has been given out yet when the before trigger of an insert runs.
  EXPECT_EQ(Triggers[0].Number, -1);
  EXPECT_EQ(Triggers[1].Kind, TTriggerKind::AfterInsert);
  EXPECT_TRUE(AllZero(Triggers[1].Old));
  EXPECT_EQ(Triggers[1].New, stored) << "numbered, with its RecordID and RecordHash";
  EXPECT_NE(ReadI32LE(stored.data() + RecordIDOffset), 0);
  EXPECT_EQ(Triggers[1].Number, number);

  Triggers.clear();
  // The true starts an edit, which ModifyRecord then posts. The image read here is the one both
  // update triggers must get as the old one.
  ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
  const TBytes before = Record;
  TBytes changed = Record;
  SetCode(changed.data(), 5);
  Cursor->ModifyRecord(changed.data());
  const TBytes after = Read(number);
  ASSERT_EQ(Triggers.size(), 2u);
  EXPECT_EQ(Triggers[0].Kind, TTriggerKind::BeforeUpdate);
  EXPECT_EQ(Triggers[0].Old, before);
  EXPECT_EQ(Triggers[0].New, changed);
  EXPECT_EQ(Triggers[0].Number, number);
  EXPECT_EQ(Triggers[1].Kind, TTriggerKind::AfterUpdate);
  EXPECT_EQ(Triggers[1].Old, before) << "the record as the edit started";
  EXPECT_EQ(Triggers[1].New, after);
  EXPECT_EQ(CodeOf(after), 5);
  EXPECT_EQ(Triggers[1].Number, number);

  Triggers.clear();
  Cursor->DeleteRecord(after.data());
  ASSERT_EQ(Triggers.size(), 2u);
  EXPECT_EQ(Triggers[0].Kind, TTriggerKind::BeforeDelete);
  EXPECT_EQ(Triggers[0].Old, after);
  EXPECT_EQ(Triggers[0].New, after);
  EXPECT_EQ(Triggers[0].Number, number);
  EXPECT_EQ(Triggers[1].Kind, TTriggerKind::AfterDelete);
  EXPECT_EQ(Triggers[1].Old, after);
  // Zero except for the four bytes of the record number at offset 1.
  TBytes numbered(after.size(), 0);
  WriteI32LE(numbered.data() + 1, number);
  EXPECT_EQ(Triggers[1].New, numbered) << "an empty record carrying the deleted number";
  EXPECT_EQ(Triggers[1].Number, number);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 0);
}

TEST_F(WriteFrameTest, WhatABeforeTriggerWritesIsStored) {
  Open();
  OnTrigger = [](TTriggerKind kind, std::uint8_t* image) {
    if (kind == TTriggerKind::BeforeInsert) SetCode(image, 7);
    if (kind == TTriggerKind::BeforeUpdate) SetCode(image, 9);
  };
  // The code goes in as 1 and is stored as 7. The update posts that image unchanged, and its
  // before trigger turns 7 into 9, so each stored value can only come from a trigger.
  const std::int32_t number = Append("a", 1);
  EXPECT_EQ(CodeOf(Read(number)), 7);
  ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
  const TBytes image = Record;
  Cursor->ModifyRecord(image.data());
  EXPECT_EQ(CodeOf(Read(number)), 9);
  // Before and after insert, then before and after update; index 3 is the last of these.
  ASSERT_EQ(Triggers.size(), 4u);
  EXPECT_EQ(CodeOf(Triggers[3].New), 9) << "the after trigger sees what was stored";
}

// A second session holds the record lock, so that this cursor's lock
// attempt fails at once; the record-error handler lets it go and retries.
TEST_F(WriteFrameTest, RetryAfterALockFailureRunsTheBeforeTriggerAgain) {
  Shop.session->SetLockRetryCount(1);
  Shop.session->SetLockWaitTime(1);
  Open();
  const std::int32_t number = Append("a", 1);
  TDataSession& otherSession = Shop.engine.CreateSession();
  TDataDirectory& otherFolder = otherSession.OpenDataDirectory("Shop", Dir.Path().string(), false, false);
  TDataCursor holder(otherFolder);
  holder.SetTableName("T");
  holder.Open();
  TBytes held(holder.GetRecordSize());
  // The table has one record, so the first one read is the record under test; the second call
  // starts an edit on it, which takes its lock.
  ASSERT_EQ(holder.GetNextRecord(held.data()), ReadOK);
  ASSERT_EQ(holder.GetCurrentRecord(held.data(), true), ReadOK);

  GoTo(number);
  // Drops the two calls of the insert, so that the counts below are the delete's alone.
  Triggers.clear();
  OnError = [&](std::uint8_t*) {
    holder.CancelRecord();
    return TRecordErrorAnswer::Retry;
  };
  Cursor->DeleteRecord(Record.data());
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].Operation, TRecordErrorOperation::Delete);
  EXPECT_EQ(Errors[0].Code, 10258);
  EXPECT_EQ(Errors[0].Number, number);
  // The before trigger ran ahead of the lock attempt that failed, which is why it is counted
  // twice, while the after trigger ran once.
  ASSERT_EQ(Triggers.size(), 3u);
  EXPECT_EQ(Triggers[0].Kind, TTriggerKind::BeforeDelete);
  EXPECT_EQ(Triggers[1].Kind, TTriggerKind::BeforeDelete) << "the retry starts from the before trigger";
  EXPECT_EQ(Triggers[2].Kind, TTriggerKind::AfterDelete);
  EXPECT_EQ(Cursor->GetTableRecordCount(), 0);
}

// Without a handler, or when it answers Raise, the error passes; Abort ends
// the write with the silent abort. Either way nothing is stored and no
// after trigger runs.
TEST_F(WriteFrameTest, RaiseAndAbortAnswersEndTheWriteUnchanged) {
  Open();
  Append("a", 1);
  struct TCase {
    const char* Name;
    // A null handler leaves OnError empty, so the engine's own initial answer decides.
    std::function<TRecordErrorAnswer(std::uint8_t*)> Handler;
    bool Aborts;
  };
  const TCase cases[] = {
      {"no answer", nullptr, false},
      {"raise", [](std::uint8_t*) { return TRecordErrorAnswer::Raise; }, false},
      {"abort", [](std::uint8_t*) { return TRecordErrorAnswer::Abort; }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Needed for each case: with earlier errors left in place, the count would be above 1 and the
    // "abort" case would be answered Raise.
    Triggers.clear();
    Errors.clear();
    OnError = c.Handler;
    // Only the code collides with the stored record; the name differs and is in no index.
    TBytes duplicate = Image("b", 1);
    if (c.Aborts) {
      EXPECT_THROW(Cursor->AppendRecord(duplicate.data()), EAbort);
    } else {
      EXPECT_EQ(ErrorCodeOf([&] { Cursor->AppendRecord(duplicate.data()); }), err::DuplicateKey);
    }
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Operation, TRecordErrorOperation::Insert);
    EXPECT_EQ(Errors[0].Code, err::DuplicateKey);
    EXPECT_EQ(Errors[0].Number, -1);
    ASSERT_EQ(Triggers.size(), 1u);
    EXPECT_EQ(Triggers[0].Kind, TTriggerKind::BeforeInsert);
    EXPECT_EQ(Cursor->GetTableRecordCount(), 1);
    // The one stored record has number 1, so the next free number is still 2 after the refused
    // insert.
    EXPECT_EQ(Cursor->GetTable().GetFreeRecordNumber(), 2) << "no slot was taken";
  }
}

TEST_F(WriteFrameTest, InternalCursorRunsNoTriggersNorRecordErrorHandler) {
  Open({.NaturalOrderOnOpen = true, .Internal = true});
  // Would show if it were asked: the duplicate below would then end in EAbort and not in
  // DuplicateKey.
  OnError = [](std::uint8_t*) { return TRecordErrorAnswer::Abort; };
  const std::int32_t number = Append("a", 1);
  GoTo(number);
  ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
  TBytes changed = Record;
  SetCode(changed.data(), 2);
  Cursor->ModifyRecord(changed.data());
  // The update has just moved the only record from code 1 to 2, so 2 is the code that collides.
  TBytes duplicate = Image("b", 2);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AppendRecord(duplicate.data()); }), err::DuplicateKey)
      << "the failure passes, unanswered";
  GoTo(number);
  Cursor->DeleteRecord(Record.data());
  EXPECT_TRUE(Triggers.empty());
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Cursor->GetTableRecordCount(), 0);
}

TEST_F(WriteFrameTest, ReadOnlyCursorIsRefusedBeforeAnyTrigger) {
  // The table is empty and no edit was started, so the refusals of ModifyRecord and DeleteRecord
  // also come before either condition matters.
  Open({.ReadOnly = true});
  OnError = [](std::uint8_t*) { return TRecordErrorAnswer::Abort; };
  TBytes image = Image("a", 1);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->AppendRecord(image.data()); }), err::AccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->ModifyRecord(image.data()); }), err::AccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->DeleteRecord(image.data()); }), err::AccessDenied);
  EXPECT_TRUE(Triggers.empty());
  EXPECT_TRUE(Errors.empty());
}

// A Post that fails keeps the edit going, so that the record-error
// handler's retry can succeed: under the pessimistic protocol the edit
// still holds its record lock when the handler runs; under the optimistic
// one the edit record still names the version the edit started from (a
// cleared one would make the retry fail with 8708).
TEST_F(WriteFrameTest, FailedPostKeepsTheEditForTheRetry) {
  Shop.session->SetLockRetryCount(1);
  Shop.session->SetLockWaitTime(1);
  Open();
  const std::int32_t first = Append("a", 1);
  Append("b", 2);

  GoTo(first);
  ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
  const TBytes edit(Cursor->EditRecord().begin(), Cursor->EditRecord().end());
  TBytes changed = Record;
  // Code 2 belongs to the second record, so the first post fails. The handler puts 3 into the
  // image it is given, and the retry stores that.
  SetCode(changed.data(), 2);
  OnError = [&](std::uint8_t* image) {
    EXPECT_TRUE(Locked(first)) << "the pessimistic edit keeps its lock";
    EXPECT_EQ(TBytes(Cursor->EditRecord().begin(), Cursor->EditRecord().end()), edit);
    SetCode(image, 3);
    return TRecordErrorAnswer::Retry;
  };
  Cursor->ModifyRecord(changed.data());
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].Code, err::DuplicateKey);
  EXPECT_EQ(Errors[0].Number, first);
  EXPECT_EQ(CodeOf(Read(first)), 3);
  EXPECT_FALSE(Locked(first));
  EXPECT_TRUE(AllZero(TBytes(Cursor->EditRecord().begin(), Cursor->EditRecord().end())));

  Shop.session->SetLockProtocol(TLockProtocol::lpOptimistic);
  // Makes the next failure the first one again, so that OnError is asked and not overruled with
  // Raise.
  Errors.clear();
  TDataSession& otherSession = Shop.engine.CreateSession();
  TDataDirectory& otherFolder = otherSession.OpenDataDirectory("Shop", Dir.Path().string(), false, false);
  TDataCursor holder(otherFolder);
  holder.SetTableName("T");
  holder.Open();
  holder.LockRecord(first);
  GoTo(first);
  // Succeeds although the other session holds the lock: an optimistic edit takes none at its
  // start, so the conflict appears only when ModifyRecord posts.
  ASSERT_EQ(Cursor->GetCurrentRecord(Record.data(), true), ReadOK);
  changed = Record;
  SetCode(changed.data(), 4);
  OnError = [&](std::uint8_t*) {
    EXPECT_FALSE(AllZero(TBytes(Cursor->EditRecord().begin(), Cursor->EditRecord().end())));
    // Frees the record inside the handler, so the first attempt fails on the lock and the retry
    // finds it available.
    holder.UnlockRecord(first);
    return TRecordErrorAnswer::Retry;
  };
  Cursor->ModifyRecord(changed.data());
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].Code, 10258);
  EXPECT_EQ(CodeOf(Read(first)), 4);
  EXPECT_FALSE(Locked(first)) << "the lock Post took is given back";
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

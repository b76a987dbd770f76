// The BLOB field stream: values read and written in place in the record
// buffer, kept open across streams of one edit, written by the post and
// given back by the cancel.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/BlobField.h"
#include "engine/components/TarnBlobStream.h"
#include "engine/cursor/DataCursor.h"
#include "tests/engine/components/ComponentErrors.h"
#include "tests/engine/components/EngineDataSetFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Message;
using dataset::TBlobStreamMode;
using dataset::TSeekOrigin;
using testing::MakeField;
using testing::TTestDataSet;

// Bytes of a picture: every byte value, so that none is lost on the way.
std::string Picture(std::size_t length, int seed) {
  // Since 31 is odd, the values repeat only after 256 bytes; a shorter picture, such as
  // Picture(100, 9), holds just some of them. The seed shifts the sequence: seed 1 gives 1, 32, 63
  // and so on, so pictures of different seeds differ from their first byte.
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 256);
  return bytes;
}

class BlobStreamTest : public testing::EngineDataSetFixture {
 protected:
  // The album table with one record ("Logo", its picture, no notes).
  TTestDataSet& OpenAlbum() {
    // The table has to be made before StartEngine, because CreateTable runs a separate engine of
    // its own and stops it again.
    CreateTable("album", {MakeField(0, "Name", dt::String, 20, 0), MakeField(0, "Pic", dt::Blob, 0, 0, st::Graphic),
                          MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo)});
    StartEngine();
    TTestDataSet& album = NewDataSet(OpenFolder(), "album");
    album.Open();
    album.Append();
    album.FieldByName("Name")->SetAsString("Logo");
    Pic(album).SetAsString(Picture(3000, 1));
    album.Post();
    return album;
  }

  static dataset::TBlobField& Pic(TTestDataSet& album) {
    // Casting to a reference makes a field of another class raise std::bad_cast instead of giving
    // a null pointer.
    return dynamic_cast<dataset::TBlobField&>(*album.FieldByName("Pic"));
  }
  static dataset::TBlobField& Notes(TTestDataSet& album) {
    return dynamic_cast<dataset::TBlobField&>(*album.FieldByName("Notes"));
  }
  // The caller owns the stream. Its lifetime matters in these tests: they let it go at the end of
  // a block or by reset() before they look at the field or post.
  static std::unique_ptr<dataset::TStream> Stream(TTestDataSet& album, dataset::TBlobField& field,
                                                  TBlobStreamMode mode) {
    return album.CreateBlobStream(&field, mode);
  }
};

TEST_F(BlobStreamTest, WriteStreamInBrowseIsRefusedWithNothingOpen) {
  TTestDataSet& album = OpenAlbum();
  for (TBlobStreamMode mode : {TBlobStreamMode::Write, TBlobStreamMode::ReadWrite}) {
    // The refusal comes from creating the stream, before anything is written. The open count is
    // checked next because a value opened before the refusal would stay open.
    EXPECT_EQ(Message([&] { Stream(album, Pic(album), mode); }), "Table is not in edit or insert mode");
    EXPECT_EQ(album.GetCursor()->OpenBlobCount(), 0u);
  }
  EXPECT_EQ(Pic(album).GetAsString(), Picture(3000, 1)) << "reading needs no edit";
  EXPECT_EQ(album.GetCursor()->OpenBlobCount(), 0u) << "a read stream gives its value back";

  // Read-only is a second, separate check: the dataset is in edit mode here, yet the write stream
  // is still refused, with the field's own message.
  Notes(album).SetReadOnly(true);
  album.Edit();
  EXPECT_EQ(Message([&] { Stream(album, Notes(album), TBlobStreamMode::Write); }),
            "Field 'Notes' cannot be modified");
  EXPECT_EQ(album.GetCursor()->OpenBlobCount(), 0u);
  album.Cancel();
}

TEST_F(BlobStreamTest, SecondStreamOfAnEditContinuesTheFirstsValue) {
  TTestDataSet& album = OpenAlbum();
  album.Edit();
  {
    // The block ends the stream before the field is checked and the next stream is created.
    auto first = Stream(album, Notes(album), TBlobStreamMode::Write);
    first->WriteText("first");
  }
  EXPECT_TRUE(Notes(album).GetModified());
  EXPECT_TRUE(album.GetModified()) << "the stream's field change reached the dataset";
  {
    auto second = Stream(album, Notes(album), TBlobStreamMode::ReadWrite);
    EXPECT_EQ(second->ReadAll(), "first") << "the value the first stream left, not the stored one";
    // Moves to the end explicitly, so that the text is added to "first" and does not overwrite it.
    second->Seek(0, TSeekOrigin::End);
    second->WriteText(" and more");
  }
  {
    auto third = Stream(album, Notes(album), TBlobStreamMode::Write);
    EXPECT_EQ(third->GetSize(), 0) << "a write stream starts the value anew";
    third->WriteText("rewritten, then ");
  }
  {
    auto fourth = Stream(album, Notes(album), TBlobStreamMode::ReadWrite);
    fourth->Seek(0, TSeekOrigin::End);
    fourth->WriteText("kept");
  }
  album.Post();
  // Nothing of "first and more" is left: the third stream dropped it, and the fourth added to what
  // the third wrote.
  EXPECT_EQ(Notes(album).GetAsString(), "rewritten, then kept");
  EXPECT_EQ(album.GetCursor()->OpenBlobCount(), 0u) << "the post left no value open";
}

TEST_F(BlobStreamTest, CancelKeepsTheStoredPicture) {
  TTestDataSet& album = OpenAlbum();
  album.Edit();
  // The new picture is longer than the stored one and has another seed, so neither its size nor
  // its bytes can be mistaken for the old value after the cancel.
  Pic(album).SetAsString(Picture(5000, 7));
  EXPECT_EQ(Pic(album).GetAsString(), Picture(5000, 7)) << "the edit reads its own change";
  album.Cancel();
  EXPECT_EQ(Pic(album).GetAsString(), Picture(3000, 1));
  EXPECT_EQ(album.GetCursor()->OpenBlobCount(), 0u);

  album.Edit();
  Pic(album).SetAsString(Picture(100, 9));
  album.Post();
  // Closing and opening again makes the last check read the posted picture from the table, not
  // from what the dataset still held.
  album.Close();
  album.Open();
  EXPECT_EQ(Pic(album).GetAsString(), Picture(100, 9));
}

TEST_F(BlobStreamTest, EmptyValueAndUnopenedStreams) {
  TTestDataSet& album = OpenAlbum();
  // Notes was never set, so this reads a null value: size 0 and nothing to read, without an error.
  auto notes = Stream(album, Notes(album), TBlobStreamMode::Read);
  char byte = 'x';
  EXPECT_EQ(notes->GetSize(), 0);
  EXPECT_EQ(notes->Read(&byte, 1), 0u);
  notes.reset();
  EXPECT_TRUE(Notes(album).GetIsNull());

  // No record to stream: the stream opens nothing and does nothing.
  album.Delete();
  // The deleted record was the only one. Creating a stream still gives an object, whose calls
  // return 0 and do not raise.
  ASSERT_TRUE(album.IsEmpty());
  auto none = Stream(album, Pic(album), TBlobStreamMode::Read);
  EXPECT_EQ(none->GetSize(), 0);
  EXPECT_EQ(none->Read(&byte, 1), 0u);
  // A write through the read stream is answered with 0 bytes as well.
  EXPECT_EQ(none->Write(&byte, 1), 0u);
  EXPECT_EQ(album.GetCursor()->OpenBlobCount(), 0u);
}

TEST_F(BlobStreamTest, SeekMovesWithinTheValueOnly) {
  TTestDataSet& album = OpenAlbum();
  album.Edit();
  auto stream = Stream(album, Notes(album), TBlobStreamMode::Write);
  stream->WriteText("0123456789");
  struct TCase {
    std::int64_t Offset;
    TSeekOrigin Origin;
    std::int64_t Expected;
  };
  // Each from position 4; a position below 0 is refused and 4 stays.
  const TCase cases[] = {{2, TSeekOrigin::Beginning, 2}, {3, TSeekOrigin::Current, 7},  {-1, TSeekOrigin::End, 9},
                         {5, TSeekOrigin::End, 15},      {-1, TSeekOrigin::Beginning, 4}, {-5, TSeekOrigin::Current, 4},
                         {-11, TSeekOrigin::End, 4},     {INT64_MIN, TSeekOrigin::Current, 4},
                         {INT64_MAX, TSeekOrigin::Current, 4}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Offset);
    // Starts every case from 4 again, since a Seek that succeeds moves the position. With 10
    // bytes, -1 from the end gives 9 and 5 from the end gives 15, which is past the end but
    // allowed; -11 from the end would be -1 and is refused. INT64_MAX from 4 would overflow and
    // must leave 4 too.
    stream->SetPosition(4);
    EXPECT_EQ(stream->Seek(c.Offset, c.Origin), c.Expected);
    EXPECT_EQ(stream->GetPosition(), c.Expected);
  }
  char bytes[4] = {};
  stream->SetPosition(8);
  // Two bytes remain from position 8 of 10, so a request for four is answered with a short count.
  EXPECT_EQ(stream->Read(bytes, 4), 2u);
  EXPECT_EQ(std::string(bytes, 2), "89");
  stream->SetPosition(12);
  EXPECT_EQ(stream->Read(bytes, 4), 0u) << "past the end nothing is read";

  stream->SetSize(4);
  EXPECT_EQ(stream->GetSize(), 4);
  // Growing from 4 to 6 adds two zero bytes; the old "45" must not come back.
  stream->SetSize(6);
  stream->SetSize(-1);
  EXPECT_EQ(stream->GetSize(), 6) << "grown with zeros; a negative size is refused";
  stream->SetPosition(5);
  // Cuts the value at the current position: at 5, the six bytes become "0123" and one zero. The
  // cast is there to reach Truncate on the engine's own stream class.
  dynamic_cast<TTarnBlobStream&>(*stream).Truncate();
  stream.reset();
  album.Post();
  // The explicit length 5 keeps the zero byte in the expected string; without it the literal would
  // end at "0123".
  EXPECT_EQ(Notes(album).GetAsString(), std::string("0123\0", 5));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

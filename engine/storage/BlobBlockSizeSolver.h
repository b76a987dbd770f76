// The block size a BLOB file's blocks were written with, decided from the
// whole file rather than from one header field. The data header's size may
// be damaged into another valid size as well as an invalid one, and the
// BLOB header's block count may be damaged too; a repair that trusted either
// would read every value at the wrong places and empty it. So each candidate
// size is read against what the records say of their values: the first
// block of a value carries the record's stamp, names no block before it and
// holds min(usable size, value size) bytes, and each link of the chain is
// answered by a link back from a block of the same stamp. The size under
// which the most of that holds wins; a tie goes to the size that gives the
// BLOB header's block count, then to the declared one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TTableCipher;

// A stored BLOB value as its record names it: the first block of its chain
// and the version stamp every block of the chain carries.
struct TBlobValueReference {
  std::int32_t FirstBlock = 0;
  std::int32_t Stamp = 0;
};

// The bytes of a BLOB file after its header, as the solver reads them.
class TBlobBlockBytes {
 public:
  virtual ~TBlobBlockBytes() = default;
  // Bytes after the header.
  virtual std::int64_t GetLength() = 0;
  // Count bytes at Offset (from the end of the header) into Buffer; the
  // caller never reads past GetLength().
  virtual void ReadAt(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count) = 0;
  // Called before the search over every size, which reads a header at many
  // places for each: the bytes may be held in memory from here on.
  virtual void ExpectManyReads() {}
};

struct TBlobLayoutFacts {
  // The size the data header gives: any value.
  std::int32_t DeclaredBlockSize = 0;
  // The BLOB header's next block number: any value.
  std::int32_t HeaderNextBlock = 0;
  // Values the records name, a sample spread over the table.
  std::vector<TBlobValueReference> References;
  // Deciphers the blocks of an encrypted table; nullptr otherwise.
  TTableCipher* Cipher = nullptr;
};

// The size used when nothing in the file tells one: the size a table is
// made with.
constexpr std::int32_t DefaultBlobBlockSize = 512;

// The block size the file's blocks were written with. When no size bears
// out any reference (no values, or none readable), the declared size if it
// divides the file into whole blocks, else the one size that gives the
// header's block count, else the declared size if valid, else the default.
std::int32_t SolveBlobBlockSize(TBlobBlockBytes& Bytes, const TBlobLayoutFacts& Facts);

}  // namespace tarn

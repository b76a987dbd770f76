/*
 * Stores an invoice's fields in a small file that stays open while the mark is in use.
 * EncodeInvoiceMark and DecodeInvoiceMark convert between the fields and 64 bytes closed by a
 * digest. THeldMark owns the open file, and TInvoiceMark creates it at the first Write and
 * overwrites it after that. TakeLeftMarks opens the marks found in a folder, removes the empty
 * ones and returns those that decode. An empty file stands for no mark, which is why Remove
 * empties the file before deleting it.
 */
#include "app/records/InvoiceMark.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/base/Digest.h"
#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/OSFiles.h"

namespace belvane {
namespace {

constexpr char kSignature[8] = {'B', 'e', 'l', 'v', 'M', 'a', 'r', 'k'};
constexpr std::uint16_t kFormatVersion = 1;
// An identifier of exactly 8 bytes fills its place, with no zero after it.
constexpr std::size_t kIdSize = 8;

// Offsets of the layout.
constexpr std::size_t kVersion = 8;
constexpr std::size_t kInvoiceId = 10;
constexpr std::size_t kCustomerId = 18;
constexpr std::size_t kPresent = 26;
constexpr std::size_t kIncludes = 27;
constexpr std::size_t kNumber = 28;
constexpr std::size_t kDate = 32;
constexpr std::size_t kTax = 40;
// The digest covers bytes 0 to 47, everything before it, and has the last 16 bytes to itself.
constexpr std::size_t kDigest = 48;
constexpr std::size_t kMarkSize = 64;

// Bits of the presence byte.
constexpr std::uint8_t kHasNumber = 1;
constexpr std::uint8_t kHasDate = 2;
constexpr std::uint8_t kHasTax = 4;
constexpr std::uint8_t kHasIncludes = 8;

constexpr const char* kPrefix = "belvane-invoice-";
constexpr const char* kExtension = ".mark";
// Copies marking one invoice at once are few; the hunt for a free name
// stops here.
constexpr int kMostNames = 100;

// Reports the pending system error, so no call that could change errno may come between the
// failure and this one.
[[noreturn]] void RaiseFileError(const std::string& path) {
  const auto code = static_cast<tarn::TEngineErrorCode>(tarn::GetEngineErrors().SetPendingOSError());
  tarn::RaiseError(code, {.Table = path});
}

tarn::TDigest DigestOf(const std::uint8_t* bytes) {
  tarn::TDigest digest{};
  tarn::ComputeBufferDigest(bytes, static_cast<std::uint32_t>(kDigest), digest);
  return digest;
}

// Relies on the buffer being zeroed: a shorter identifier is padded by what is already there. A
// longer one is refused, since cutting it could make two invoices look alike.
void PutId(std::uint8_t* at, const std::string& id) {
  if (id.size() > kIdSize) tarn::RaiseError(tarn::err::InvalidFile, {.Message = id});
  std::memcpy(at, id.data(), id.size());
}

std::optional<std::string> IdAt(const std::uint8_t* at) {
  std::string id(reinterpret_cast<const char*>(at), kIdSize);
  // "A17" and five zeros give length 3; with no zero at all, find returns npos and the minimum
  // gives 8.
  id.resize(std::min(id.find('\0'), kIdSize));
  // Padding only after the identifier.
  for (std::size_t i = id.size(); i < kIdSize; ++i)
    if (at[i] != 0) return std::nullopt;
  return id;
}

// The identifier's letters and digits name the file; any other character
// (a quote, a slash) becomes "_": the file holds the identifier itself.
std::string MarkName(const std::string& invoiceId, int n) {
  std::string name = kPrefix;
  for (char c : invoiceId) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  // "AB/12" gives "belvane-invoice-AB_12.mark", then "belvane-invoice-AB_12-2.mark". "AB'12" gives
  // the same names, so a name does not identify its invoice.
  return name + (n > 1 ? "-" + std::to_string(n) : std::string()) + kExtension;
}

}  // namespace

std::vector<std::uint8_t> EncodeInvoiceMark(const TInvoiceFields& fields) {
  std::vector<std::uint8_t> bytes(kMarkSize, 0);
  std::uint8_t* p = bytes.data();
  std::memcpy(p, kSignature, sizeof kSignature);
  tarn::WriteU16LE(p + kVersion, kFormatVersion);
  PutId(p + kInvoiceId, fields.InvoiceID);
  PutId(p + kCustomerId, fields.CustomerID);
  // An absent value leaves its bytes zero, and only its bit tells it from a real 0: a number and a
  // rate alone give 1 + 4 = 5.
  std::uint8_t present = 0;
  if (fields.InvoiceNo) {
    present |= kHasNumber;
    tarn::WriteI32LE(p + kNumber, *fields.InvoiceNo);
  }
  if (fields.InvoiceDate) {
    present |= kHasDate;
    tarn::WriteF64LE(p + kDate, *fields.InvoiceDate);
  }
  if (fields.InvoiceTax) {
    present |= kHasTax;
    tarn::WriteF64LE(p + kTax, *fields.InvoiceTax);
  }
  if (fields.TaxIncludesDiscount) {
    present |= kHasIncludes;
    p[kIncludes] = *fields.TaxIncludesDiscount ? 1 : 0;
  }
  p[kPresent] = present;
  // Has to come last, when every byte before kDigest is in place.
  const tarn::TDigest digest = DigestOf(p);
  std::memcpy(p + kDigest, digest.data(), digest.size());
  return bytes;
}

std::optional<TInvoiceFields> DecodeInvoiceMark(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != kMarkSize) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  if (std::memcmp(p, kSignature, sizeof kSignature) != 0) return std::nullopt;
  if (tarn::ReadU16LE(p + kVersion) != kFormatVersion) return std::nullopt;
  const tarn::TDigest digest = DigestOf(p);
  if (std::memcmp(p + kDigest, digest.data(), digest.size()) != 0) return std::nullopt;
  const std::uint8_t present = p[kPresent];
  // Checked even under a matching digest: an unknown bit, or a flag byte other than 0 or 1, is not
  // this layout.
  if ((present & ~(kHasNumber | kHasDate | kHasTax | kHasIncludes)) != 0 || p[kIncludes] > 1) return std::nullopt;
  const std::optional<std::string> invoiceId = IdAt(p + kInvoiceId);
  const std::optional<std::string> customerId = IdAt(p + kCustomerId);
  // An empty customer identifier is accepted, an empty invoice identifier is not.
  if (!invoiceId || invoiceId->empty() || !customerId) return std::nullopt;
  TInvoiceFields fields;
  fields.InvoiceID = *invoiceId;
  fields.CustomerID = *customerId;
  if (present & kHasNumber) fields.InvoiceNo = tarn::ReadI32LE(p + kNumber);
  if (present & kHasDate) fields.InvoiceDate = tarn::ReadF64LE(p + kDate);
  if (present & kHasTax) fields.InvoiceTax = tarn::ReadF64LE(p + kTax);
  if (present & kHasIncludes) fields.TaxIncludesDiscount = p[kIncludes] == 1;
  return fields;
}

// ---- THeldMark ----

THeldMark::~THeldMark() { Release(); }

// The source is left with -1, so its destructor does not close the handle that has moved here.
THeldMark::THeldMark(THeldMark&& other) noexcept
    : FPath(std::move(other.FPath)), FHandle(std::exchange(other.FHandle, -1)) {}

THeldMark& THeldMark::operator=(THeldMark&& other) noexcept {
  if (this != &other) {
    Release();
    FPath = std::move(other.FPath);
    FHandle = std::exchange(other.FHandle, -1);
  }
  return *this;
}

// Closes the file but leaves it in the folder. The handle becomes -1 first, so a second call, such
// as the destructor's after Remove, does nothing.
void THeldMark::Release() {
  if (FHandle >= 0) tarn::CloseOSFile(std::exchange(FHandle, -1));
}

THeldMark THeldMark::Create(const std::string& dataDir, const std::string& invoiceId) {
  for (int n = 1; n <= kMostNames; ++n) {
    const std::string path = dataDir + MarkName(invoiceId, n);
    const int handle = tarn::CreateNewOSFile(path, false, false);
    if (handle < 0) {
      // Taken, or held by another copy that is making it: the next name.
      if (errno == EEXIST || errno == EACCES) continue;
      RaiseFileError(path);
    }
    // From here mark owns the handle, so going on to the next name closes it.
    THeldMark mark(path, handle);
    // A start that found the name empty before the hold was taken may have
    // removed it: the hold is then on a file no longer there.
    if (tarn::OSFileHasName(handle, path)) return mark;
  }
  // The loop may end with another value in errno, and RaiseFileError reports what it finds there.
  errno = EEXIST;
  RaiseFileError(dataDir + MarkName(invoiceId, kMostNames));
}

std::optional<THeldMark> THeldMark::TakeLeft(const std::string& path) {
  const int handle = tarn::OpenOSFile(path, false, true, false, false);
  if (handle < 0) {
    // Held elsewhere, or gone since the folder was listed: there is nothing to take.
    if (errno == EACCES || errno == ENOENT) return std::nullopt;
    RaiseFileError(path);
  }
  return THeldMark(path, handle);
}

std::vector<std::uint8_t> THeldMark::Read() const {
  // One byte past a mark tells a longer file from a mark.
  std::vector<std::uint8_t> bytes(kMarkSize + 1);
  // A mark gives n = 64; a longer file gives 65, which DecodeInvoiceMark refuses by size.
  const std::int64_t n = tarn::ReadOSFileAt(FHandle, 0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  if (n < 0) RaiseFileError(FPath);
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

void THeldMark::Write(const std::vector<std::uint8_t>& bytes) const {
  const auto size = static_cast<std::int64_t>(bytes.size());
  // A short write counts as a failure. Cutting the file at size drops what a longer earlier
  // content would leave behind the new bytes.
  if (tarn::WriteOSFileAt(FHandle, 0, bytes.data(), size) != size || !tarn::TruncateOSFileAt(FHandle, size) ||
      !tarn::FlushOSFile(FHandle))
    RaiseFileError(FPath);
}

void THeldMark::Remove() {
  if (FHandle < 0) return;
  // Emptied and flushed while still held: if the deletion below is denied, only an empty file
  // stays, which TakeLeftMarks later removes.
  if (!tarn::TruncateOSFileAt(FHandle, 0) || !tarn::FlushOSFile(FHandle)) RaiseFileError(FPath);
  Release();
  if (!tarn::RemoveFile(FPath) && errno != ENOENT && errno != EACCES) RaiseFileError(FPath);
}

// ---- TInvoiceMark ----

void TInvoiceMark::Write(const TInvoiceFields& fields) {
  // Encoded before the file is created, so an identifier that is too long raises without leaving a
  // file.
  const std::vector<std::uint8_t> bytes = EncodeInvoiceMark(fields);
  // The name comes from the first Write; later ones reuse the held file whatever invoice they
  // carry.
  if (!FFile.Held()) FFile = THeldMark::Create(FDataDir, fields.InvoiceID);
  FFile.Write(bytes);
}

void TInvoiceMark::Clear() { FFile.Remove(); }

// ---- Marks left ----

std::vector<TLeftMark> TakeLeftMarks(const std::string& dataDir) {
  std::vector<std::string> names;
  tarn::ListDirectoryFiles(names, dataDir + kPrefix + "*" + kExtension, true);
  // Fixes the order of the result, whatever order the folder is listed in.
  std::sort(names.begin(), names.end());
  std::vector<TLeftMark> marks;
  for (const std::string& name : names) {
    std::optional<THeldMark> file = THeldMark::TakeLeft(dataDir + name);
    if (!file) continue;
    const std::vector<std::uint8_t> bytes = file->Read();
    if (bytes.empty()) {
      file->Remove();
      continue;
    }
    std::optional<TInvoiceFields> fields = DecodeInvoiceMark(bytes);
    // The file stays on disk as it is; only the hold on it ends.
    if (!fields) continue;
    // The hold moves into the result, so each file stays open as long as its entry keeps it.
    marks.push_back({std::move(*file), std::move(*fields)});
  }
  return marks;
}

}  // namespace belvane

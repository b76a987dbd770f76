#include "engine/storage/TableJournal.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/base/Digest.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

constexpr std::uint8_t kSignature[8] = {'T', 'a', 'r', 'n', 'J', 'r', 'n', 'l'};
constexpr std::uint16_t kFormatVersion = 1;
constexpr std::size_t kHeadSize = 64;
constexpr std::size_t kStampCountAt = 10;
constexpr std::size_t kWriteCountAt = 12;
constexpr std::size_t kBodyLengthAt = 16;
constexpr std::size_t kDigestAt = 24;
constexpr std::size_t kWriteHeadSize = 18;
constexpr std::size_t kStampSize = 12;

TDigest DigestOfImage(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> copy = image;
  std::fill(copy.begin() + kDigestAt, copy.begin() + kDigestAt + 16, 0);
  TDigest digest;
  ComputeBufferDigest(copy.data(), static_cast<std::uint32_t>(copy.size()), digest);
  return digest;
}

}  // namespace

TJournalStamp StampOf(const std::uint8_t* header) {
  return {ReadI32LE(header + HeaderChangeCountOffset), ReadU64LE(header + DataHeaderLastUpdatedOffset)};
}

// ---- Entries ------------------------------------------------------------------------------

TJournalEntry::TJournalEntry() : Image(kHeadSize, 0) {}

void TJournalEntry::AddWrite(TTableFileKind kind, std::int64_t offset, const void* bytes, std::int64_t count) {
  std::uint8_t head[kWriteHeadSize] = {};
  head[0] = static_cast<std::uint8_t>(kind);
  WriteI64LE(head + 2, offset);
  WriteI64LE(head + 10, count);
  Image.insert(Image.end(), head, head + kWriteHeadSize);
  const std::size_t at = Image.size();
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  Image.insert(Image.end(), first, first + count);
  Writes.push_back({kind, false, offset, count, at});
}

void TJournalEntry::AddTruncate(TTableFileKind kind, std::int64_t length) {
  std::uint8_t head[kWriteHeadSize] = {};
  head[0] = static_cast<std::uint8_t>(kind);
  head[1] = 1;
  WriteI64LE(head + 2, length);
  Image.insert(Image.end(), head, head + kWriteHeadSize);
  Writes.push_back({kind, true, length, 0, Image.size()});
}

void TJournalEntry::SetStamps(const std::uint8_t* before) {
  std::uint8_t header[JournalStampBytes];
  std::memcpy(header, before, JournalStampBytes);
  Stamps = {StampOf(header)};
  const std::int64_t end = static_cast<std::int64_t>(JournalStampBytes);
  for (const TWrite& write : Writes) {
    if (write.Kind != TTableFileKind::Data || write.Truncate || write.Offset >= end) continue;
    const std::int64_t count = std::min(write.Length, end - write.Offset);
    std::memcpy(header + write.Offset, BytesOf(write), static_cast<std::size_t>(count));
    const TJournalStamp stamp = StampOf(header);
    if (!(stamp == Stamps.back())) Stamps.push_back(stamp);
  }
}

bool TJournalEntry::Matches(const std::uint8_t* header) const {
  // A making of the entry cut short, over files it had reached further
  // before, leaves the counter of one write beside the stamp of another.
  const TJournalStamp stamp = StampOf(header);
  const auto counter = [&](const TJournalStamp& s) { return s.Counter == stamp.Counter; };
  const auto updated = [&](const TJournalStamp& s) { return s.Updated == stamp.Updated; };
  return std::any_of(Stamps.begin(), Stamps.end(), counter) && std::any_of(Stamps.begin(), Stamps.end(), updated);
}

const std::vector<std::uint8_t>& TJournalEntry::Seal() {
  if (Sealed) return Image;
  Sealed = true;
  for (const TJournalStamp& stamp : Stamps) {
    std::uint8_t bytes[kStampSize];
    WriteI32LE(bytes, stamp.Counter);
    WriteU64LE(bytes + 4, stamp.Updated);
    Image.insert(Image.end(), bytes, bytes + kStampSize);
  }
  std::memcpy(Image.data(), kSignature, sizeof kSignature);
  WriteU16LE(Image.data() + 8, kFormatVersion);
  WriteU16LE(Image.data() + kStampCountAt, static_cast<std::uint16_t>(Stamps.size()));
  WriteU32LE(Image.data() + kWriteCountAt, static_cast<std::uint32_t>(Writes.size()));
  WriteU64LE(Image.data() + kBodyLengthAt, Image.size() - kHeadSize);
  const TDigest digest = DigestOfImage(Image);
  std::memcpy(Image.data() + kDigestAt, digest.data(), digest.size());
  return Image;
}

std::unique_ptr<TJournalEntry> TJournalEntry::Decode(std::vector<std::uint8_t> image) {
  if (image.size() < kHeadSize || std::memcmp(image.data(), kSignature, sizeof kSignature) != 0) return nullptr;
  if (ReadU16LE(image.data() + 8) != kFormatVersion) return nullptr;
  if (ReadU64LE(image.data() + kBodyLengthAt) != image.size() - kHeadSize) return nullptr;
  TDigest stored;
  std::memcpy(stored.data(), image.data() + kDigestAt, stored.size());
  if (!SameDigest(stored, DigestOfImage(image))) return nullptr;
  auto entry = std::make_unique<TJournalEntry>();
  const std::size_t stamps = ReadU16LE(image.data() + kStampCountAt);
  const std::uint32_t writes = ReadU32LE(image.data() + kWriteCountAt);
  if (stamps == 0 || stamps * kStampSize > image.size() - kHeadSize) return nullptr;
  const std::size_t end = image.size() - stamps * kStampSize;
  std::size_t at = kHeadSize;
  for (std::uint32_t n = 0; n < writes; ++n) {
    if (end - at < kWriteHeadSize) return nullptr;
    const std::uint8_t* head = image.data() + at;
    const bool truncate = head[1] == 1;
    const std::int64_t offset = ReadI64LE(head + 2);
    const std::int64_t length = ReadI64LE(head + 10);
    at += kWriteHeadSize;
    if (head[0] > static_cast<std::uint8_t>(TTableFileKind::Blob) || head[1] > 1 || offset < 0 || length < 0 ||
        (truncate && length != 0) || static_cast<std::uint64_t>(length) > end - at) {
      return nullptr;
    }
    entry->Writes.push_back({static_cast<TTableFileKind>(head[0]), truncate, offset, length, at});
    at += static_cast<std::size_t>(length);
  }
  if (at != end) return nullptr;
  for (std::size_t n = 0; n < stamps; ++n) {
    entry->Stamps.push_back({ReadI32LE(image.data() + end + n * kStampSize),
                             ReadU64LE(image.data() + end + n * kStampSize + 4)});
  }
  entry->Image = std::move(image);
  entry->Sealed = true;
  return entry;
}

std::vector<TTableFileKind> ApplyJournalEntry(const TJournalEntry& entry, const TJournalTarget& target) {
  std::set<TTableFileKind> written;
  for (const TJournalEntry::TWrite& write : entry.GetWrites()) {
    TEngineFile* file = target(write.Kind);
    if (file == nullptr) continue;
    TFileSectionGuard guard(*file);
    file->Seek(kSeekStart, write.Offset);
    if (write.Truncate) {
      file->TEngineFile::Truncate();
    } else {
      file->TEngineFile::Write(entry.BytesOf(write), write.Length);
    }
    written.insert(write.Kind);
  }
  return {written.begin(), written.end()};
}

// ---- The journal file ----------------------------------------------------------------------

// Its errors name the table.
class TTableJournal::TFile : public TEngineFile {
 public:
  TFile(TDataEngine& engine, const std::string& folder, const TErrorArgs& where)
      : TEngineFile(engine), Folder(folder), Where(where) {}
  std::string GetName() const override { return Where.Table; }
  TErrorArgs ErrorArgs() const override { return Where; }

  std::string Folder;
  TErrorArgs Where;
};

TTableJournal::TTableJournal(TDataEngine& engine, const std::string& folder, const std::string& path, bool inMemory,
                             const TErrorArgs& where)
    : File(std::make_unique<TFile>(engine, folder, where)) {
  File->FileName = path;
  File->InMemory = inMemory;
}

TTableJournal::~TTableJournal() = default;

const std::string& TTableJournal::Path() const { return File->FileName; }

bool TTableJournal::Exists() { return File->IsOpen || File->Exists(); }

namespace {

// Opens the journal for reading and writing, else for reading; false when
// it is not there or cannot be opened at all.
bool OpenIfThere(TEngineFile& file) {
  if (file.IsOpen) return true;
  for (const bool readOnly : {false, true}) {
    file.ReadOnly = readOnly;
    try {
      file.Open();
      return true;
    } catch (const ETarnEngineError&) {
      if (!file.Exists()) return false;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<TJournalEntry> TTableJournal::ReadEntry() {
  if (!OpenIfThere(*File)) return nullptr;
  TFileSectionGuard guard(*File);
  std::vector<std::uint8_t> image(kHeadSize, 0);
  File->Seek(kSeekStart, 0);
  if (File->Read(image.data(), kHeadSize, true) < static_cast<std::int64_t>(kHeadSize)) return nullptr;
  if (std::memcmp(image.data(), kSignature, sizeof kSignature) != 0) return nullptr;
  const std::uint64_t body = ReadU64LE(image.data() + kBodyLengthAt);
  const std::int64_t size = File->Seek(kSeekEnd, 0);
  if (size < static_cast<std::int64_t>(kHeadSize) || body > static_cast<std::uint64_t>(size) - kHeadSize) return nullptr;
  image.resize(kHeadSize + body);
  File->Seek(kSeekStart, static_cast<std::int64_t>(kHeadSize));
  if (File->Read(image.data() + kHeadSize, static_cast<std::int64_t>(body), true) != static_cast<std::int64_t>(body)) {
    return nullptr;
  }
  return TJournalEntry::Decode(std::move(image));
}

void TTableJournal::WriteEntry(TJournalEntry& entry, bool sync) {
  if (File->IsOpen && File->ReadOnly) File->Close();
  if (!File->IsOpen) {
    File->ReadOnly = false;
    if (File->Exists()) {
      File->Open();
    } else {
      // Made without sharing, then opened as every other process opens it.
      File->CreateNew();
      File->Close();
      if (sync && !File->InMemory && !SyncFolder(File->Folder)) {
        File->Engine.SetPendingOSError();
        File->Engine.RaiseError(err::WriteError, File->ErrorArgs());
      }
      File->Open();
    }
  }
  const std::vector<std::uint8_t>& image = entry.Seal();
  {
    TFileSectionGuard guard(*File);
    File->Seek(kSeekStart, 0);
    File->Write(image.data(), static_cast<std::int64_t>(image.size()));
  }
  if (sync) File->Flush();
}

void TTableJournal::Clear(bool sync) {
  if (!File->IsOpen || File->ReadOnly) return;
  const std::uint8_t zeros[sizeof kSignature] = {};
  {
    TFileSectionGuard guard(*File);
    File->Seek(kSeekStart, 0);
    File->Write(zeros, sizeof zeros);
  }
  if (sync) File->Flush();
}

void TTableJournal::Close() { File->Close(); }

bool TTableJournal::CloseAndRemove() {
  if (!Exists()) {
    File->Close();
    return true;
  }
  const bool holdsEntry = ReadEntry() != nullptr;
  File->Close();
  if (holdsEntry) return false;
  return File->Engine.DeleteFile(File->FileName, File->InMemory) >= 0;
}

}  // namespace tarn

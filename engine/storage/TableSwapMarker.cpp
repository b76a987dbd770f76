#include "engine/storage/TableSwapMarker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "engine/base/Digest.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"
#include "engine/base/PathNames.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"

namespace tarn {

namespace {

constexpr char kSignature[8] = {'T', 'a', 'r', 'n', 'S', 'w', 'a', 'p'};
constexpr std::uint16_t kFormatVersion = 1;
// Signature, version, step, keep-aside flag, entry count.
constexpr std::size_t kHeaderSize = 13;
// Role, kind, name length.
constexpr std::size_t kEntryHeaderSize = 4;
constexpr std::size_t kDigestSize = 16;
constexpr std::size_t kMaxNameLength = 255;
// Three names per kind and the stub.
constexpr std::size_t kMaxEntries = 10;
// Far more than the largest marker (a record per step, and one per name a
// claim tries): anything longer is no marker.
constexpr std::int64_t kMaxMarkerSize = 1 << 20;
// The unit a disk writes whole or not at all.
constexpr std::size_t kSectorSize = 512;

enum class TRole : std::uint8_t { Table = 1, Copy = 2, Aside = 3, Stub = 4 };

std::string* NameOf(TSwapPlan& plan, TRole role, std::size_t kind) {
  switch (role) {
    case TRole::Table:
      return &plan.Kinds[kind].Table;
    case TRole::Copy:
      return &plan.Kinds[kind].Copy;
    case TRole::Aside:
      return &plan.Kinds[kind].Aside;
    case TRole::Stub:
      return kind == 0 ? &plan.Stub : nullptr;
  }
  return nullptr;
}

// A bare file name of the table's folder: no folder part, nothing that
// leads out of the folder.
bool IsBareFileName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

TDigest DigestOf(const std::uint8_t* bytes, std::size_t count) {
  TDigest digest{};
  ComputeBufferDigest(bytes, static_cast<std::uint32_t>(count), digest);
  return digest;
}

// Every step past the claim moves or removes files of the table: the plan
// must name the table's data file and the copy's, or, when the index file
// alone is rebuilt, that file and its copy and nothing of the others.
bool IsConsistent(const TSwapPlan& plan) {
  for (const TSwapKindFiles& files : plan.Kinds) {
    if ((!files.Copy.empty() || !files.Aside.empty()) && files.Table.empty() && plan.Step >= TSwapStep::Swapping) {
      return false;
    }
  }
  if (plan.Step >= TSwapStep::Swapping) {
    const TSwapKindFiles& data = plan.Kinds[static_cast<std::size_t>(TTableFileKind::Data)];
    const TSwapKindFiles& index = plan.Kinds[static_cast<std::size_t>(TTableFileKind::Index)];
    const TSwapKindFiles& blob = plan.Kinds[static_cast<std::size_t>(TTableFileKind::Blob)];
    const bool wholeSet = !data.Table.empty() && !data.Copy.empty();
    const bool indexAlone =
        data == TSwapKindFiles{} && blob == TSwapKindFiles{} && !index.Table.empty() && !index.Copy.empty();
    if (!wholeSet && !indexAlone) return false;
  }
  return true;
}

// The part of name before extension (compared without letter case), or
// nothing when name does not end with it.
std::optional<std::string> StemBefore(const std::string& name, const std::string& extension) {
  if (name.size() <= extension.size()) return std::nullopt;
  const std::size_t at = name.size() - extension.size();
  if (!SameShortText(name.substr(at), extension)) return std::nullopt;
  return name.substr(0, at);
}

// A temporary table name as a swap claims it for its copy: the thread's
// digits and a counter.
bool IsClaimedStem(const std::string& stem) {
  return !stem.empty() && stem.size() <= 10 && stem.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string NameInTwoRoles(const TSwapPlan& plan) {
  std::vector<const std::string*> names;
  for (const TSwapKindFiles& files : plan.Kinds) {
    for (const std::string* name : {&files.Table, &files.Copy, &files.Aside}) {
      if (!name->empty()) names.push_back(name);
    }
  }
  if (!plan.Stub.empty()) names.push_back(&plan.Stub);
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (SameShortText(*names[i], *names[j])) return *names[i];
    }
  }
  return {};
}

bool NamesOnlyOwnFiles(const TSwapPlan& plan, const std::string& base, const TEngineSettings& settings) {
  if (base.empty()) return false;
  // Every file of the copy carries one name: the adopted one (empty stem
  // here) or one claimed temporary name.
  std::optional<std::string> copyStem;
  for (TTableFileKind kind : AllTableFileKinds) {
    const std::size_t k = static_cast<std::size_t>(kind);
    const TSwapKindFiles& files = plan.Kinds[k];
    const auto extension = [&](TTableFileExtensions set) { return TableFileExtension(settings, kind, set); };
    if (!files.Table.empty() && !SameShortText(files.Table, base + extension(TTableFileExtensions::Table))) {
      return false;
    }
    if (!files.Copy.empty()) {
      std::string stem;
      if (!SameShortText(files.Copy, base + SwapAdoptedExtensions[k])) {
        const std::optional<std::string> claimed = StemBefore(files.Copy, extension(TTableFileExtensions::Table));
        if (!claimed || !IsClaimedStem(*claimed)) return false;
        stem = *claimed;
      }
      if (copyStem && !SameShortText(*copyStem, stem)) return false;
      copyStem = stem;
    }
    if (!files.Aside.empty()) {
      const bool kept = SameShortText(files.Aside, base + extension(TTableFileExtensions::Backup)) ||
                        SameShortText(files.Aside, base + extension(TTableFileExtensions::Upgrade));
      const bool aside = SameShortText(files.Aside, base + SwapAsideExtensions[k]);
      if (plan.KeepAside ? !kept : !aside) return false;
    }
  }
  if (!plan.Stub.empty() && !SameShortText(plan.Stub, base + SwapStubExtension) &&
      !SameShortText(plan.Stub, base + IndexBackupStagingExtension)) {
    return false;
  }
  return NameInTwoRoles(plan).empty();
}

std::vector<std::uint8_t> EncodeSwapPlan(const TSwapPlan& plan) {
  struct TEntry {
    TRole Role;
    std::uint8_t Kind;
    const std::string* Name;
  };
  std::vector<TEntry> entries;
  for (std::size_t kind = 0; kind < plan.Kinds.size(); ++kind) {
    const TSwapKindFiles& files = plan.Kinds[kind];
    const auto k = static_cast<std::uint8_t>(kind);
    if (!files.Table.empty()) entries.push_back({TRole::Table, k, &files.Table});
    if (!files.Copy.empty()) entries.push_back({TRole::Copy, k, &files.Copy});
    if (!files.Aside.empty()) entries.push_back({TRole::Aside, k, &files.Aside});
  }
  if (!plan.Stub.empty()) entries.push_back({TRole::Stub, 0, &plan.Stub});
  std::vector<std::uint8_t> bytes(kHeaderSize, 0);
  std::memcpy(bytes.data(), kSignature, sizeof kSignature);
  WriteU16LE(bytes.data() + 8, kFormatVersion);
  bytes[10] = static_cast<std::uint8_t>(plan.Step);
  bytes[11] = plan.KeepAside ? 1 : 0;
  bytes[12] = static_cast<std::uint8_t>(entries.size());
  for (const TEntry& entry : entries) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kEntryHeaderSize + entry.Name->size());
    bytes[at] = static_cast<std::uint8_t>(entry.Role);
    bytes[at + 1] = entry.Kind;
    WriteU16LE(bytes.data() + at + 2, static_cast<std::uint16_t>(entry.Name->size()));
    std::memcpy(bytes.data() + at + kEntryHeaderSize, entry.Name->data(), entry.Name->size());
  }
  const TDigest digest = DigestOf(bytes.data(), bytes.size());
  bytes.insert(bytes.end(), digest.begin(), digest.end());
  return bytes;
}

namespace {

// The plan of the record at the start of bytes and the record's length,
// or nothing when no record decodes there.
std::optional<std::pair<TSwapPlan, std::size_t>> DecodeRecord(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize + kDigestSize) return std::nullopt;
  if (std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) return std::nullopt;
  if (ReadU16LE(bytes.data() + 8) != kFormatVersion) return std::nullopt;
  TSwapPlan plan;
  const std::uint8_t step = bytes[10];
  if (step < static_cast<std::uint8_t>(TSwapStep::Claiming) || step > static_cast<std::uint8_t>(TSwapStep::Swapped)) {
    return std::nullopt;
  }
  plan.Step = static_cast<TSwapStep>(step);
  if (bytes[11] > 1) return std::nullopt;
  plan.KeepAside = bytes[11] == 1;
  const std::size_t count = bytes[12];
  if (count > kMaxEntries) return std::nullopt;
  std::size_t at = kHeaderSize;
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes.size() - at < kEntryHeaderSize) return std::nullopt;
    const std::uint8_t role = bytes[at];
    const std::size_t kind = bytes[at + 1];
    const std::size_t length = ReadU16LE(bytes.data() + at + 2);
    at += kEntryHeaderSize;
    if (role < static_cast<std::uint8_t>(TRole::Table) || role > static_cast<std::uint8_t>(TRole::Stub)) {
      return std::nullopt;
    }
    if (kind >= plan.Kinds.size() || length > bytes.size() - at) return std::nullopt;
    std::string* name = NameOf(plan, static_cast<TRole>(role), kind);
    if (name == nullptr || !name->empty()) return std::nullopt;
    name->assign(reinterpret_cast<const char*>(bytes.data() + at), length);
    if (!IsBareFileName(*name)) return std::nullopt;
    at += length;
  }
  if (bytes.size() - at < kDigestSize) return std::nullopt;
  const TDigest digest = DigestOf(bytes.data(), at);
  if (std::memcmp(digest.data(), bytes.data() + at, kDigestSize) != 0) return std::nullopt;
  if (!IsConsistent(plan)) return std::nullopt;
  return std::make_pair(std::move(plan), at + kDigestSize);
}

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The length a record starting with bytes claims, as far as its header and
// entry lengths can be read; nothing when they run past the bytes.
std::optional<std::size_t> ClaimedRecordLength(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  std::size_t at = kHeaderSize;
  for (std::size_t i = 0; i < bytes[12]; ++i) {
    if (bytes.size() < at + kEntryHeaderSize) return std::nullopt;
    at += kEntryHeaderSize + ReadU16LE(bytes.data() + at + 2);
  }
  return at + kDigestSize;
}

// Whether the bytes of a marker in which no record decodes are the first
// record's write cut short by a power cut: nothing at all, a sector of it
// that never reached the disk (zeros), or fewer bytes than the record
// says it has. Any other bytes were not written by a swap.
bool IsFirstRecordCutShort(std::span<const std::uint8_t> bytes) {
  if (AllZero(bytes.first(std::min(bytes.size(), kSectorSize)))) return true;
  const std::size_t signature = std::min(bytes.size(), sizeof kSignature);
  if (std::memcmp(bytes.data(), kSignature, signature) != 0) return false;
  const std::optional<std::size_t> length = ClaimedRecordLength(bytes);
  if (!length || *length > bytes.size()) return true;
  for (std::size_t sector = kSectorSize; sector < *length; sector += kSectorSize) {
    if (AllZero(bytes.subspan(sector, std::min(kSectorSize, *length - sector)))) return true;
  }
  return false;
}

}  // namespace

std::optional<TSwapPlan> DecodeSwapPlan(const std::vector<std::uint8_t>& bytes) {
  std::optional<std::pair<TSwapPlan, std::size_t>> record = DecodeRecord(bytes);
  if (!record) return std::nullopt;
  return std::move(record->first);
}

TSwapMarkerReading ReadSwapMarkerBytes(const std::vector<std::uint8_t>& bytes) {
  TSwapMarkerReading reading;
  const std::span<const std::uint8_t> all(bytes);
  std::size_t at = 0;
  while (at < all.size()) {
    std::optional<std::pair<TSwapPlan, std::size_t>> record = DecodeRecord(all.subspan(at));
    if (!record) break;
    reading.Plan = std::move(record->first);
    at += record->second;
  }
  // Past the last whole record lies at most the write of a step that never
  // reached the disk whole: its swapper never acted on it.
  reading.Valid = reading.Plan.has_value() || IsFirstRecordCutShort(all);
  return reading;
}

// ---- The marker file ------------------------------------------------------------------

TSwapMarker::TSwapMarker(TDataDirectory& directory, std::string path, std::string tableName)
    : FDirectory(directory), FPath(std::move(path)), FTableName(std::move(tableName)) {}

TSwapMarker::~TSwapMarker() { Close(); }

void TSwapMarker::RaiseOSError(std::uint16_t fallback) const {
  FDirectory.Engine.SetPendingOSError();
  FDirectory.Engine.RaiseError(fallback, {.Database = FDirectory.GetDisplayName(), .Table = FTableName});
}

bool TSwapMarker::Create() {
  FWritten = 0;
  FHandle = CreateNewOSFile(FPath, false, false);
  if (FHandle < 0) {
    // Another process's open that took the new, empty marker before the
    // hold did counts as a marker that is there.
    const int error = errno;
    if (error == EEXIST || ((error == EACCES || error == EAGAIN) && FileExistsOnDisk(FPath))) return false;
    errno = error;
    RaiseOSError(err::AccessDenied);
  }
  // Such an open may also have removed it again before the hold: a marker
  // that is not the file of its name journals nothing.
  if (!HoldsNamedFile()) {
    Close();
    return false;
  }
  return true;
}

TSwapMarker::TTake TSwapMarker::Take() {
  FHandle = OpenOSFile(FPath, false, true, false, false);
  if (FHandle < 0) {
    if (errno == ENOENT) return TTake::Missing;
    if (errno == EACCES || errno == EAGAIN) return TTake::Held;
    RaiseOSError(err::AccessDenied);
  }
  // The swapper removes its marker once it let go of it: what was opened
  // must still be the file of that name, not one removed meanwhile.
  if (!HoldsNamedFile()) {
    Close();
    return TTake::Missing;
  }
  return TTake::Taken;
}

bool TSwapMarker::HoldsNamedFile() const {
  struct stat held {};
  struct stat named {};
  return ::fstat(FHandle, &held) == 0 && ::stat(FPath.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

std::optional<TSwapPlan> TSwapMarker::Read() {
  const std::int64_t size = GetOSFileSize(FHandle);
  if (size < 0) RaiseOSError(err::ReadError);
  const TErrorArgs invalid{.Database = FDirectory.GetDisplayName(), .Table = FPath};
  if (size > kMaxMarkerSize) FDirectory.Engine.RaiseError(err::InvalidFile, invalid);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && ReadOSFileAt(FHandle, 0, bytes.data(), size) != size) RaiseOSError(err::ReadError);
  TSwapMarkerReading reading = ReadSwapMarkerBytes(bytes);
  if (!reading.Valid || (reading.Plan && !NamesOnlyOwnFiles(*reading.Plan, ExtractBareFileName(FPath, SwapMarkerExtension),
                                                             FDirectory.Engine.Settings()))) {
    FDirectory.Engine.RaiseError(err::InvalidFile, invalid);
  }
  return std::move(reading.Plan);
}

void TSwapMarker::Write(const TSwapPlan& plan) {
  // Appended after the steps before it, never over them: a write the power
  // cuts short leaves the step before whole.
  const std::vector<std::uint8_t> bytes = EncodeSwapPlan(plan);
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (FWritten + size > kMaxMarkerSize) RaiseOSError(err::WriteError);
  if (WriteOSFileAt(FHandle, FWritten, bytes.data(), size) != size) RaiseOSError(err::WriteError);
  FWritten += size;
  if (FDirectory.Session.ForceBufferFlush && !FlushOSFile(FHandle)) RaiseOSError(err::WriteError);
}

bool TSwapMarker::Remove() {
  Close();
  return RemoveFile(FPath) || errno == ENOENT;
}

void TSwapMarker::Close() {
  if (FHandle < 0) return;
  CloseOSFile(FHandle);
  FHandle = -1;
}

}  // namespace tarn

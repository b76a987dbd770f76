#include "engine/storage/TempTableClaim.h"

#include <cerrno>
#include <utility>

#include "engine/base/OSTime.h"

namespace tarn {

namespace {

// Files made for one name in a row. One is lost only when a start takes it
// for a dead run's in the moment between its making and its claim, or when
// a file of its making name is in the way and cannot be removed.
constexpr int kMaxMakings = 8;

// Gives up a file in the making: closed, and removed under its making
// name. errno is kept.
void Abandon(TOSHandle handle, const std::string& making) {
  const int saved = errno;
  CloseOSFile(handle);
  RemoveFile(making);
  errno = saved;
}

// A lock refused because another open holds a byte of it, as opposed to a
// lock that cannot be had at all.
bool HeldByAnother(int error) { return error == EAGAIN || error == EACCES; }

bool IsDecimal(const std::string& Text) {
  if (Text.empty()) return false;
  for (const char c : Text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

TTempTableClaim::TTempTableClaim(std::string File, TOSHandle Handle) : FFile(std::move(File)), FHandle(Handle) {}

TTempTableClaim::~TTempTableClaim() { CloseOSFile(FHandle); }

std::string TTempTableClaim::MakingName(const std::string& Name) {
  // The thread's id keeps it apart from every other maker alive: no other
  // one ever makes, or removes, a file of this name while the thread lives.
  return "." + Name + "." + std::to_string(GetThreadId());
}

std::string TTempTableClaim::MadeName(const std::string& Name) {
  const auto dot = Name.rfind('.');
  if (Name.empty() || Name[0] != '.' || dot == std::string::npos || dot <= 1 || !IsDecimal(Name.substr(dot + 1))) {
    return {};
  }
  return Name.substr(1, dot - 1);
}

TTempTableClaim::TOutcome TTempTableClaim::Claim(const std::string& File, std::unique_ptr<TTempTableClaim>& Held) {
  const std::string file = NormalizePath(File);
  const auto slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  const std::string making = folder + MakingName(file.substr(folder.size()));
  for (int attempt = 0; attempt < kMaxMakings; ++attempt) {
    // Made new, the file is ours alone (an exclusive share lock) until it
    // is claimed.
    const TOSHandle handle = CreateNewOSFile(making, false, false);
    if (handle < 0) {
      // A file a killed thread of the same id left, or one a start holds to
      // remove it (its share lock refused ours): it goes, and the making
      // starts over.
      if (errno == EEXIST || (errno == EACCES && FileExistsOnDisk(making))) {
        RemoveFile(making);
        continue;
      }
      // Made, refused its share lock and removed by a start meanwhile; or
      // not made at all, where the folder takes no new file.
      if (errno == EACCES && MayWriteFile(folder.empty() ? "." : folder)) continue;
      return TOutcome::Failed;
    }
    if (!LockFileRange(handle, kClaimByte, 1)) {
      Abandon(handle, making);
      if (!HeldByAnother(errno)) return TOutcome::Failed;
      // A start took the file for a dead run's before our claim: it goes,
      // and a new one is made. Waiting for the start to let go would wait
      // on a process that may be slow or stopped.
      continue;
    }
    // A start may have removed the file between its making and the claim.
    if (!OSFileHasName(handle, making)) {
      Abandon(handle, making);
      continue;
    }
    // The share lock goes: the rename takes its own, as the table's own
    // create and opens do later. The claim keeps every start away.
    if (!UnlockFileRange(handle, kShareSentinel, 1) || !RenameOSFile(making, file)) {
      Abandon(handle, making);
      // The rename refuses a name that is there: another process has it.
      return errno == EEXIST ? TOutcome::Taken : TOutcome::Failed;
    }
    Held.reset(new TTempTableClaim(File, handle));
    return TOutcome::Claimed;
  }
  return TOutcome::Taken;
}

std::unique_ptr<TTempTableClaim> TTempTableClaim::TakeOver(const std::string& File) {
  const TOSHandle handle = OpenOSFileUnshared(File);
  if (handle < 0) return nullptr;
  if (!LockFileRange(handle, kClaimByte, 1) || !OSFileHasName(handle, File)) {
    CloseOSFile(handle);
    return nullptr;
  }
  return std::unique_ptr<TTempTableClaim>(new TTempTableClaim(File, handle));
}

bool TTempTableClaim::Named() const { return OSFileHasName(FHandle, FFile); }

bool TTempTableClaim::Empty() const { return GetOSFileSize(FHandle) == 0; }

bool TTempTableClaim::Remove() const { return Named() && RemoveFile(FFile); }

}  // namespace tarn

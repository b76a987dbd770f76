#include "engine/storage/TempTableClaim.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace tarn {

namespace {

// Makings of one name: a start may remove a file just made before its
// maker holds it (it looks like a dead run's claim), and the name is free
// again.
constexpr int kMaxClaimAttempts = 4;
// A start that took a claim lock holds it only while it tries to remove the
// file, which fails while the file's maker still holds it alone; the maker
// waits that out.
constexpr int kMaxClaimLockAttempts = 20;

void CloseKeepingErrno(TOSHandle handle) {
  const int saved = errno;
  CloseOSFile(handle);
  errno = saved;
}

bool LockClaimByte(TOSHandle handle) { return LockFileRange(handle, kClaimByte, 1); }

bool LockClaimByteWaiting(TOSHandle handle) {
  for (int attempt = 1;; ++attempt) {
    if (LockClaimByte(handle)) return true;
    if (attempt == kMaxClaimLockAttempts) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

TTempTableClaim::TTempTableClaim(std::string File, TOSHandle Handle) : FFile(std::move(File)), FHandle(Handle) {}

TTempTableClaim::~TTempTableClaim() { CloseOSFile(FHandle); }

TTempTableClaim::TOutcome TTempTableClaim::Claim(const std::string& File, std::unique_ptr<TTempTableClaim>& Held) {
  for (int attempt = 0; attempt < kMaxClaimAttempts; ++attempt) {
    // Made new, the file is ours alone (an exclusive share lock) until the
    // claim is held and checked.
    const TOSHandle handle = CreateNewOSFile(File, false, false);
    if (handle < 0) {
      if (errno == EEXIST) return TOutcome::Taken;
      // Made but refused its share lock: a start holds it to remove it.
      if (FileExistsOnDisk(File)) return TOutcome::Taken;
      if (errno != EACCES) return TOutcome::Failed;
      continue;
    }
    if (!LockClaimByteWaiting(handle)) {
      // A start holds it still; it removes the file once we let go.
      CloseOSFile(handle);
      return TOutcome::Taken;
    }
    // A start may have removed the file between its making and the claim.
    if (!OSFileHasName(handle, File)) {
      CloseOSFile(handle);
      continue;
    }
    // The share lock goes: the table's own create and opens take theirs.
    if (!UnlockFileRange(handle, kShareSentinel, 1)) {
      CloseKeepingErrno(handle);
      return TOutcome::Failed;
    }
    Held.reset(new TTempTableClaim(File, handle));
    return TOutcome::Claimed;
  }
  errno = EACCES;
  return TOutcome::Failed;
}

std::unique_ptr<TTempTableClaim> TTempTableClaim::TakeOver(const std::string& File) {
  const TOSHandle handle = OpenOSFileUnshared(File);
  if (handle < 0) return nullptr;
  if (!LockClaimByte(handle) || !OSFileHasName(handle, File)) {
    CloseOSFile(handle);
    return nullptr;
  }
  return std::unique_ptr<TTempTableClaim>(new TTempTableClaim(File, handle));
}

bool TTempTableClaim::Named() const { return OSFileHasName(FHandle, FFile); }

bool TTempTableClaim::Empty() const { return GetOSFileSize(FHandle) == 0; }

bool TTempTableClaim::Remove() const { return Named() && RemoveFile(FFile); }

}  // namespace tarn

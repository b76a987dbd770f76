/*
 * Runs the engine object's life, its settings and its session list. Settings can be changed only
 * while the engine is inactive: the setters pass through CheckInactive, clean the value and store
 * it in Config. Start derives the lock layout from those settings, loads the custom functions and
 * then sets IsActive, while Stop closes the sessions' folders before it frees the files they use.
 * The session list, each file registry and the random generator have a lock of their own. The
 * error calls are handed on to GetEngineErrors().
 */
#include "engine/storage/DataEngine.h"

#include "engine/base/OSFiles.h"

#include <algorithm>
#include <chrono>

#include "engine/base/OSTime.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataSession.h"

namespace tarn {

namespace {

using TGuard = std::lock_guard<TCriticalSection>;

// Names and the signature are short strings: at most 255 characters.
std::string ShortText(const std::string& text) { return text.substr(0, 255); }

// "dat" becomes ".dat", ".dat" stays as it is, and empty text becomes "." alone. The cut to 255
// characters comes last, so an added dot counts towards it.
std::string WithLeadingDot(const std::string& extension) {
  if (!extension.empty() && extension.front() == '.') return ShortText(extension);
  return ShortText("." + extension);
}

}  // namespace

// Without large file support LockTop is 2^32 - 1, which leaves 294,967,295 offsets above the
// largest table file allowed. RecordRegionSize also limits the number of records, since
// TDataFile::CheckGrowth refuses to go past it.
TLockLayout MakeLockLayout(bool largeFileSupport) {
  TLockLayout layout;
  if (largeFileSupport) {
    layout.MaxTableFileSize = 128'000'000'000;
    layout.LockTop = INT64_MAX;
    layout.RecordRegionSize = 1'000'000'000;
  } else {
    layout.MaxTableFileSize = 4'000'000'000;
    layout.LockTop = 4'294'967'295;
    layout.RecordRegionSize = 200'000'000;
  }
  return layout;
}

TDataEngine::TDataEngine() {
  PhysicalFiles.reserve(64);
  MemoryFiles.reserve(64);
  Layout = MakeLockLayout(Config.LargeFileSupport);
  // The default goes through the setter so that its digest is computed as well; IsActive is still
  // false here, so the setter accepts it.
  SetEngineSignature(Config.EngineSignature);
}

// With the sessions deleted first, Stop finds none to close, so it has no failure to rethrow out
// of the destructor.
TDataEngine::~TDataEngine() {
  // The sessions' tables and lock files still hold registered files: they
  // close before the registries are emptied.
  {
    TGuard guard(SessionsLock);
    while (!Sessions.empty()) {
      TDataSession* session = Sessions.front();
      // Taken off the list before the delete, so the list never holds a pointer to a destroyed
      // session.
      Sessions.erase(Sessions.begin());
      delete session;
    }
  }
  Stop();
}

TDataSession& TDataEngine::CreateSession() {
  TGuard guard(SessionsLock);
  auto session = std::make_unique<TDataSession>(*this);
  // The unique_ptr still owns the session here, so it is freed if push_back throws. After
  // release() the list's raw pointer is the owning one, until FreeSession or the destructor
  // deletes it.
  Sessions.push_back(session.get());
  return *session.release();
}

void TDataEngine::FreeSession(TDataSession* session) {
  TGuard guard(SessionsLock);
  // Compares addresses without following the pointer, so null or a session that is not listed
  // simply ends the call.
  auto it = std::find(Sessions.begin(), Sessions.end(), session);
  if (it == Sessions.end()) return;
  Sessions.erase(it);
  delete session;
}

std::size_t TDataEngine::SessionCount() {
  TGuard guard(SessionsLock);
  return Sessions.size();
}

void TDataEngine::Start(const std::string& lockFileName) {
  {
    std::lock_guard guard(RandomLock);
    RandomGenerator.seed(static_cast<std::mt19937::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ GetThreadId()));
  }
  OnWindows95 = IsWindows95();
  Config.LockFileName = ShortText(lockFileName);
  // SetLargeFileSupport changes only the flag; the layout follows it here.
  Layout = MakeLockLayout(Config.LargeFileSupport);
  LoadCustomFunctions();
  // Set last: when loading the functions raises, an inactive engine stays inactive and its
  // settings can still be changed.
  IsActive = true;
}

void TDataEngine::Stop() {
  // Open tables and lock managers point at registered files: they close,
  // flushing and unlocking through those files, before any file is freed.
  // A change that could not be written is raised, once the engine has
  // stopped all the same.
  std::exception_ptr failure;
  {
    TGuard guard(SessionsLock);
    for (TDataSession* session : Sessions) {
      try {
        session->CloseDataDirectories();
      } catch (...) {
        // Only the first failure is kept, and the loop goes on so that the remaining sessions
        // still close.
        if (!failure) failure = std::current_exception();
      }
    }
  }
  FreeCustomFunctions();
  FreeFiles(PhysicalFiles, PhysicalFilesLock);
  FreeFiles(MemoryFiles, MemoryFilesLock);
  IsActive = false;
  if (failure) std::rethrow_exception(failure);
}

// The names are copied before clear() destroys the objects holding them, and the files are removed
// after it. Memory files are passed over, because removing by their name could hit an unrelated
// file on disk.
void TDataEngine::FreeFiles(std::vector<std::unique_ptr<TBaseFile>>& files, TCriticalSection& lock) {
  TGuard guard(lock);
  // A temporary file still open when the engine stops would otherwise stay
  // behind on disk: it is only removed at its last close.
  std::vector<std::string> temporary;
  for (const auto& file : files)
    if (file->Temporary && &files == &PhysicalFiles) temporary.push_back(file->FileName);
  files.clear();
  for (const std::string& name : temporary) RemoveFile(name);
}

std::uint32_t TDataEngine::Random(std::uint32_t range) {
  // For 0, range - 1 would wrap to 4,294,967,295. A range of 6 gives 0 to 5.
  if (range == 0) return 0;
  std::lock_guard guard(RandomLock);
  return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(RandomGenerator);
}

// ---- Settings -------------------------------------------------------------

void TDataEngine::CheckInactive() const {
  if (IsActive) throw EEngineActive();
}

void TDataEngine::SetLargeFileSupport(bool value) {
  CheckInactive();
  Config.LargeFileSupport = value;
}

void TDataEngine::SetLockFileName(const std::string& value) {
  CheckInactive();
  Config.LockFileName = ShortText(value);
}

void TDataEngine::SetEngineSignature(const std::string& value) {
  CheckInactive();
  Config.EngineSignature = ShortText(value);
  // The digest is taken from the shortened text, so signatures that share their first 255
  // characters give the same digest.
  ComputeStringDigest(Config.EngineSignature, Config.SignatureDigest);
}

#define TARN_EXTENSION_SETTER(Name)                    \
  void TDataEngine::Set##Name(const std::string& value) { \
    CheckInactive();                                   \
    Config.Name = WithLeadingDot(value);               \
  }

TARN_EXTENSION_SETTER(TableDataExtension)
TARN_EXTENSION_SETTER(TableIndexExtension)
TARN_EXTENSION_SETTER(TableBlobExtension)
TARN_EXTENSION_SETTER(TableDataBackupExtension)
TARN_EXTENSION_SETTER(TableIndexBackupExtension)
TARN_EXTENSION_SETTER(TableBlobBackupExtension)
TARN_EXTENSION_SETTER(TableDataUpgradeExtension)
TARN_EXTENSION_SETTER(TableIndexUpgradeExtension)
TARN_EXTENSION_SETTER(TableBlobUpgradeExtension)
TARN_EXTENSION_SETTER(TableDataTempExtension)
TARN_EXTENSION_SETTER(TableIndexTempExtension)
TARN_EXTENSION_SETTER(TableBlobTempExtension)
#undef TARN_EXTENSION_SETTER

void TDataEngine::SetCreateTempTablesInDatabase(bool value) {
  CheckInactive();
  Config.CreateTempTablesInDatabase = value;
}

// A value below the minimum is raised, not refused: 4096 for MaxTableDataBufferSize is stored as
// 8192.
#define TARN_MINIMUM_SETTER(Name, Minimum)          \
  void TDataEngine::Set##Name(std::int32_t value) { \
    CheckInactive();                                \
    Config.Name = std::max<std::int32_t>(value, Minimum); \
  }

TARN_MINIMUM_SETTER(MaxTableDataBufferSize, 8192)
TARN_MINIMUM_SETTER(MaxTableDataBufferCount, 16)
TARN_MINIMUM_SETTER(MaxTableIndexBufferSize, 32768)
TARN_MINIMUM_SETTER(MaxTableIndexBufferCount, 8)
TARN_MINIMUM_SETTER(MaxTableBlobBufferSize, 8192)
TARN_MINIMUM_SETTER(MaxTableBlobBufferCount, 32)
#undef TARN_MINIMUM_SETTER

void TDataEngine::SetTableFilterIndexThreshhold(std::int32_t value) {
  CheckInactive();
  // The range is tested before the cast, which would otherwise turn 256 into 0.
  if (value >= 0 && value <= 100) Config.TableFilterIndexThreshhold = static_cast<std::uint8_t>(value);
}

#define TARN_PLAIN_SETTER(Name)                      \
  void TDataEngine::Set##Name(std::uint16_t value) { \
    CheckInactive();                                 \
    Config.Name = value;                             \
  }

TARN_PLAIN_SETTER(TableReadLockWaitTime)
TARN_PLAIN_SETTER(TableReadLockRetryCount)
TARN_PLAIN_SETTER(TableWriteLockWaitTime)
TARN_PLAIN_SETTER(TableWriteLockRetryCount)
TARN_PLAIN_SETTER(TableTransLockWaitTime)
TARN_PLAIN_SETTER(TableTransLockRetryCount)
#undef TARN_PLAIN_SETTER

void TDataEngine::SetDataBlockCacheSize(std::int32_t value) {
  CheckInactive();
  Config.DataBlockCacheSize = std::max<std::int32_t>(value, 0);
}

void TDataEngine::SetResultMemoryLimit(std::int64_t value) {
  CheckInactive();
  Config.ResultMemoryLimit = std::max<std::int64_t>(value, 0);
}

void TDataEngine::SetTableMaxReadLockCount(std::uint16_t value) {
  CheckInactive();
  if (value != 0) Config.TableMaxReadLockCount = value;
}

// ---- Errors -------------------------------------------------------------------

void TDataEngine::RaiseError(TEngineErrorCode code, const TErrorArgs& args) { GetEngineErrors().RaiseError(code, args); }

std::int32_t TDataEngine::SetPendingOSError() { return GetEngineErrors().SetPendingOSError(); }

std::string TDataEngine::GetErrorMessage(TEngineErrorCode code) const { return GetEngineErrors().GetErrorMessage(code); }

void TDataEngine::ClearErrorContext() { GetEngineErrors().ClearErrorContext(); }

TErrorContext TDataEngine::GetErrorContext() const { return GetEngineErrors().GetErrorContext(); }

void TDataEngine::LockError() { GetEngineErrors().LockError(); }

void TDataEngine::UnlockError() { GetEngineErrors().UnlockError(); }

TDataEngine& GetDataEngine() {
  // Built on the first call, which C++ makes thread-safe, and destroyed at normal program exit,
  // where the destructor closes what is still open.
  static TDataEngine engine;
  return engine;
}

}  // namespace tarn

/*
 * Wraps a shared TBaseFile obtained from the engine. Open or CreateNew fills File, Handle and
 * IsOpen together, transfers go through them, and Close clears them. Engine calls report failure
 * as a negative code, which is raised here with its sign turned.
 */
#include "engine/storage/EngineFile.h"

#include "engine/base/EngineError.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

TEngineFile::TEngineFile(TDataEngine& engine) : Engine(engine) {}

TEngineFile::TEngineFile() : Engine(GetDataEngine()) {}

TEngineFile::~TEngineFile() {
  // An exception leaving a destructor would end the process, so a failed close is dropped here.
  // Callers who need to hear of it must call Close themselves.
  try {
    Close();
  } catch (...) {
  }
}

std::string TEngineFile::GetName() const { return FileName; }

TErrorArgs TEngineFile::ErrorArgs() const { return {.Table = GetName()}; }

void TEngineFile::RaiseFileError(std::int32_t code) const {
  Engine.RaiseError(static_cast<TEngineErrorCode>(code), ErrorArgs());
}

void TEngineFile::Open() {
  if (!Exists()) RaiseFileError(err::FileNotFound);
  ReadOnlyAttribute = false;
  TBaseFile* file = nullptr;
  const std::int32_t result =
      Engine.OpenFile(FileName, InMemory, Hidden, Temporary, Exclusive, ReadOnly, ReadOnlyAttribute, file, SpillGroup);
  if (result < 0) {
    // Handle keeps the negative code, which the Handle > 0 test in Close passes over.
    Handle = result;
    RaiseFileError(-result);
  }
  File = file;
  Handle = result;
  IsOpen = true;
}

void TEngineFile::Close() {
  if (Handle > 0 && File != nullptr) Engine.CloseFile(File, InMemory, Handle);
  File = nullptr;
  Handle = 0;
  IsOpen = false;
}

void TEngineFile::CreateNew() {
  TBaseFile* file = nullptr;
  const std::int32_t result = Engine.CreateFile(FileName, InMemory, Temporary, Hidden, file, SpillGroup);
  if (result < 0) {
    Handle = result;
    RaiseFileError(-result);
  }
  File = file;
  Handle = result;
  // A file just created is there to be filled, so an earlier ReadOnly setting is dropped.
  ReadOnly = false;
  IsOpen = true;
}

void TEngineFile::Delete() {
  const std::int32_t result = Engine.DeleteFile(FileName, InMemory);
  if (result < 0) RaiseFileError(-result);
}

void TEngineFile::Rename(const std::string& newName) {
  const std::int32_t result = Engine.RenameFile(FileName, InMemory, newName);
  if (result < 0) RaiseFileError(-result);
  // The name changes only once the rename has succeeded, so after a failure FileName still names
  // the existing file.
  FileName = newName;
}

std::int64_t TEngineFile::Read(void* buffer, std::int64_t count, bool allowShort) {
  if (!IsOpen || File == nullptr) RaiseFileError(err::ReadError);
  const std::int64_t n = File->Read(Handle, buffer, count);
  if (n < 0 || (n < count && !allowShort)) RaiseFileError(err::ReadError);
  return n;
}

void TEngineFile::Write(const void* buffer, std::int64_t count) {
  if (!IsOpen || File == nullptr) RaiseFileError(err::WriteError);
  // Tested after the open check, so even an empty write raises on a closed file.
  if (count <= 0) return;
  if (File->Write(Handle, buffer, count) != count) RaiseFileError(err::WriteError);
}

void TEngineFile::Truncate() {
  if (!IsOpen || File == nullptr || !File->Truncate(Handle)) RaiseFileError(err::WriteError);
}

void TEngineFile::Flush() {
  if (IsOpen && File != nullptr && !File->Flush()) RaiseFileError(err::WriteError);
}

std::int64_t TEngineFile::Seek(int origin, std::int64_t offset) {
  if (!IsOpen || File == nullptr) return 0;
  const std::int64_t position = File->Seek(Handle, origin, offset);
  if (position < 0) RaiseFileError(err::ReadError);
  return position;
}

std::int64_t TEngineFile::GetSize() {
  if (!IsOpen || File == nullptr) return 0;
  // Finding the size moves the position to the end and back. The section keeps other users who
  // hold it from transferring at the wrong place meanwhile.
  TFileSectionGuard guard(*this);
  const std::int64_t position = Seek(kSeekCurrent, 0);
  const std::int64_t size = Seek(kSeekEnd, 0);
  Seek(kSeekStart, position);
  return size;
}

bool TEngineFile::Exists() { return Engine.FileExists(FileName, InMemory); }

void TEngineFile::AcquireFile() {
  // Pair this with ReleaseFile before Close: once the file is closed, ReleaseFile does nothing and
  // the section would stay locked.
  if (IsOpen && File != nullptr) File->Section().lock();
}

void TEngineFile::ReleaseFile() {
  if (IsOpen && File != nullptr) File->Section().unlock();
}

bool TEngineFile::LockRange(bool lock, std::int64_t offset, std::int64_t length) {
  if (!IsOpen || File == nullptr) return false;
  return lock ? File->LockRange(offset, length) : File->UnlockRange(offset, length);
}

}  // namespace tarn

/*
 * Turns the list of file moves of a swap into checked bytes and back, and keeps them in a file
 * whose name alone tells how far the swap has come. Write checks and encodes the moves and brings
 * the file under its first lasting name; MarkSwapped renames it, and Remove ends it. After an
 * interruption, State picks the name to look for and Read decodes that file. The same soundness
 * rules run before writing and after reading, so a journal is refused if its moves could not have
 * been written here.
 */
#include "app/shell/DatabaseRestoreJournal.h"

#include <cerrno>
#include <cstring>

#include "backup/FileStream.h"
#include "engine/base/Digest.h"
#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"
#include "engine/base/OSFiles.h"
#include "engine/base/PathNames.h"
#include "engine/storage/DataTable.h"

namespace belvane {

namespace {

// Eight characters without a closing zero, so sizeof gives exactly the bytes that are copied and
// compared.
constexpr char kSignature[8] = {'B', 'e', 'l', 'v', 'R', 'e', 's', 't'};
// Decoding accepts this number only, so a change of the layout needs a new one, and a journal left
// under the old number is then refused.
constexpr std::uint16_t kFormatVersion = 1;
// Signature, version, file count.
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kDigestSize = 16;
constexpr std::size_t kMaxNameLength = 255;
// What the file count can hold, and the longest journal of that many.
constexpr std::size_t kMaxFiles = 0xFFFF;
// 12 + 65535 * 4 * 257 + 16 = 67370008 bytes; Read refuses a longer file before it allocates
// memory for it.
constexpr std::int64_t kMaxJournalSize = kHeaderSize + kMaxFiles * 4 * (2 + kMaxNameLength) + kDigestSize;

constexpr const char* kWritingName = "journal.new";
constexpr const char* kSwappingName = "journal";
constexpr const char* kSwappedName = "journal.end";

// A name of a file in one folder: nothing that leads out of it.
bool IsBareFileName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
  // The explicit length 3 keeps the zero byte in the set; without it the string would end at the
  // backslash.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool SameName(const std::string& a, const std::string& b) { return tarn::CompareShortText(a, b) == 0; }

// Its table's file of one kind: the name a restore gives it.
bool IsTableFile(const std::string& name, const std::string& table, const tarn::TEngineSettings& settings) {
  // Builds the name the table's file of each kind would have and compares, so a name passes only
  // if it follows from the table's own name.
  for (const tarn::TTableFileKind kind : tarn::AllTableFileKinds) {
    const std::string file = tarn::ReplaceOrAppendFileExt(
        table, settings.TableDataExtension,
        tarn::TableFileExtension(settings, kind, tarn::TTableFileExtensions::Table));
    if (SameName(name, file)) return true;
  }
  return false;
}

bool IsSound(const TRestoreFileMove& move, std::size_t position, const tarn::TEngineSettings& settings) {
  if (move.Table.empty() || move.Table.size() > kMaxNameLength || !IsBareFileName(move.Name)) return false;
  if (!IsTableFile(move.Name, move.Table, settings)) return false;
  // Positions count from 0: the third move may keep its old file only as "2.old". This also keeps
  // two old files from sharing a name in the swap folder.
  if (!move.Kept.empty() && move.Kept != std::to_string(position) + ".old") return false;
  if (!move.Staged.empty() && (!IsBareFileName(move.Staged) || !SameName(move.Staged, move.Name))) return false;
  // A file that neither goes nor comes moves nothing.
  return !move.Kept.empty() || !move.Staged.empty();
}

void AppendName(std::vector<std::uint8_t>& bytes, const std::string& name) {
  // An offset, not a pointer, because the resize may move the buffer.
  const std::size_t at = bytes.size();
  bytes.resize(at + 2 + name.size());
  tarn::WriteU16LE(bytes.data() + at, static_cast<std::uint16_t>(name.size()));
  std::memcpy(bytes.data() + at + 2, name.data(), name.size());
}

// The name at At, which moves past it; false when the bytes end first.
bool ReadName(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::string& name) {
  // The offset never passes the end, so this unsigned subtraction cannot wrap; each advance below
  // is checked first for the same reason.
  if (bytes.size() - at < 2) return false;
  const std::size_t length = tarn::ReadU16LE(bytes.data() + at);
  at += 2;
  if (length > kMaxNameLength || bytes.size() - at < length) return false;
  name.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
  at += length;
  return true;
}

tarn::TDigest DigestOf(const std::uint8_t* bytes, std::size_t count) {
  tarn::TDigest digest{};
  tarn::ComputeBufferDigest(bytes, static_cast<std::uint32_t>(count), digest);
  return digest;
}

}  // namespace

bool RestoreMovesAreSound(const std::vector<TRestoreFileMove>& moves, const tarn::TEngineSettings& settings) {
  if (moves.size() > kMaxFiles) return false;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (!IsSound(moves[i], i, settings)) return false;
    // One file, one move: a second would move what the first put in place.
    for (std::size_t j = 0; j < i; ++j) {
      if (SameName(moves[j].Name, moves[i].Name)) return false;
    }
  }
  return true;
}

// Checks nothing itself: the count and the name lengths are cut to 16 bits, so the moves must have
// passed RestoreMovesAreSound. One move with names of 5, 5, 5 and 0 bytes takes 4 * 2 + 15 = 23
// bytes, and the journal 12 + 23 + 16 = 51.
std::vector<std::uint8_t> EncodeRestoreJournal(const std::vector<TRestoreFileMove>& moves) {
  std::vector<std::uint8_t> bytes(kHeaderSize, 0);
  std::memcpy(bytes.data(), kSignature, sizeof kSignature);
  tarn::WriteU16LE(bytes.data() + 8, kFormatVersion);
  tarn::WriteU16LE(bytes.data() + 10, static_cast<std::uint16_t>(moves.size()));
  for (const TRestoreFileMove& move : moves) {
    for (const std::string* name : {&move.Table, &move.Name, &move.Kept, &move.Staged}) AppendName(bytes, *name);
  }
  const tarn::TDigest digest = DigestOf(bytes.data(), bytes.size());
  bytes.insert(bytes.end(), digest.begin(), digest.end());
  return bytes;
}

std::optional<std::vector<TRestoreFileMove>> DecodeRestoreJournal(const std::vector<std::uint8_t>& bytes,
                                                                  const tarn::TEngineSettings& settings) {
  // The smallest journal, one without moves, has 28 bytes; this makes the fixed header reads below
  // stay inside the buffer.
  if (bytes.size() < kHeaderSize + kDigestSize) return std::nullopt;
  if (std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) return std::nullopt;
  if (tarn::ReadU16LE(bytes.data() + 8) != kFormatVersion) return std::nullopt;
  const std::size_t count = tarn::ReadU16LE(bytes.data() + 10);
  if (count > kMaxFiles) return std::nullopt;
  std::vector<TRestoreFileMove> moves(count);
  std::size_t at = kHeaderSize;
  for (TRestoreFileMove& move : moves) {
    for (std::string* name : {&move.Table, &move.Name, &move.Kept, &move.Staged}) {
      if (!ReadName(bytes, at, *name)) return std::nullopt;
    }
  }
  // Exactly the digest must remain: fewer bytes mean a journal cut short, more mean something
  // follows it.
  if (bytes.size() - at != kDigestSize) return std::nullopt;
  const tarn::TDigest digest = DigestOf(bytes.data(), at);
  if (std::memcmp(digest.data(), bytes.data() + at, kDigestSize) != 0) return std::nullopt;
  // A matching digest shows only that the bytes are unchanged, not that the names are ones a
  // restore may move.
  if (!RestoreMovesAreSound(moves, settings)) return std::nullopt;
  return moves;
}

// ---- The journal file -------------------------------------------------------------

namespace {

// The engine's error for the last failed file call.
[[noreturn]] void RaiseFileError(const std::string& database, const std::string& path) {
  const auto code = static_cast<tarn::TEngineErrorCode>(tarn::GetEngineErrors().SetPendingOSError());
  tarn::RaiseError(code, {.Database = database, .Table = path});
}

}  // namespace

TRestoreJournal::TRestoreJournal(std::string folder, std::string database, const tarn::TEngineSettings& settings)
    : FFolder(std::move(folder)), FDatabase(std::move(database)), FSettings(settings) {}

std::string TRestoreJournal::PathOf(TState state) const {
  switch (state) {
    case TState::Swapping:
      return FFolder + kSwappingName;
    case TState::Swapped:
      return FFolder + kSwappedName;
    case TState::None:
      break;
  }
  // None stands for the name being written, which State never looks for, so a leftover there
  // counts as no journal.
  return FFolder + kWritingName;
}

TRestoreJournal::TState TRestoreJournal::State() const {
  // The rename that ends the swap is one step: never are both there.
  if (tarn::FileExistsOnDisk(PathOf(TState::Swapped))) return TState::Swapped;
  if (tarn::FileExistsOnDisk(PathOf(TState::Swapping))) return TState::Swapping;
  return TState::None;
}

void TRestoreJournal::CheckMoves(const std::vector<TRestoreFileMove>& moves) const {
  if (!RestoreMovesAreSound(moves, FSettings)) tarn::RaiseError(tarn::err::InvalidFile, {.Database = FDatabase});
}

void TRestoreJournal::Write(const std::vector<TRestoreFileMove>& moves) const {
  CheckMoves(moves);
  const std::vector<std::uint8_t> bytes = EncodeRestoreJournal(moves);
  const std::string writing = PathOf(TState::None);
  TFileStream file;
  // The contents are flushed before the rename below, so the name "journal" never stands for a
  // half-written file.
  if (!file.Create(writing) || !file.WriteAll(bytes.data(), bytes.size()) || !file.Sync() || !file.Close()) {
    RaiseFileError(FDatabase, writing);
  }
  if (!tarn::RenameOSFile(writing, PathOf(TState::Swapping))) RaiseFileError(FDatabase, writing);
  // If this flush fails, "journal" is already in place although Write raises; the caller has to
  // remove it, as SwapIn does after its undo.
  if (!tarn::SyncFolder(FFolder)) RaiseFileError(FDatabase, FFolder);
}

std::vector<TRestoreFileMove> TRestoreJournal::Read(TState state) const {
  const std::string path = PathOf(state);
  TFileStream file;
  if (!file.OpenRead(path)) RaiseFileError(FDatabase, path);
  const std::int64_t size = file.Size();
  if (size < 0) RaiseFileError(FDatabase, path);
  if (size > kMaxJournalSize) tarn::RaiseError(tarn::err::InvalidFile, {.Database = FDatabase, .Table = path});
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (file.Read(bytes.data(), bytes.size()) != size) RaiseFileError(FDatabase, path);
  std::optional<std::vector<TRestoreFileMove>> moves = DecodeRestoreJournal(bytes, FSettings);
  if (!moves) tarn::RaiseError(tarn::err::InvalidFile, {.Database = FDatabase, .Table = path});
  return std::move(*moves);
}

// The caller must have flushed the moved files' folders before this, since the new name declares
// the old copies disposable.
void TRestoreJournal::MarkSwapped() const {
  if (!tarn::RenameOSFile(PathOf(TState::Swapping), PathOf(TState::Swapped))) {
    RaiseFileError(FDatabase, PathOf(TState::Swapping));
  }
  if (!tarn::SyncFolder(FFolder)) RaiseFileError(FDatabase, FFolder);
}

void TRestoreJournal::Remove(TState state) const {
  const std::string path = PathOf(state);
  // A missing file counts as removed, so SwapIn can clear both journal names after a failure
  // without knowing which one exists.
  if (!tarn::RemoveFile(path) && errno != ENOENT) RaiseFileError(FDatabase, path);
}

}  // namespace belvane

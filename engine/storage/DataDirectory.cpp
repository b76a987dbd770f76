/*
 * Keeps the tables open in one database folder, or in the in-memory database, and carries out what
 * is done to them by name: create, open, close, rename, delete and transactions. Tables sits
 * sorted by name and owns its objects; FindTable searches it, InsertTable and TakeTable change it,
 * and TransTables only points into it. Every change of a table's files goes through
 * PrepareTableChange, which refuses a table in use. A transaction covers either the named tables
 * or the whole folder, and its end closes the tables nobody uses any more. Claims on temporary
 * names are kept until the table's files are gone or the folder closes.
 */
#include "engine/storage/DataDirectory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "engine/base/LocaleText.h"
#include "engine/base/OSFiles.h"
#include "engine/base/OSTime.h"
#include "engine/base/PathNames.h"
#include "engine/storage/DataDirectoryLocks.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

// Both the identity of a table and the sort order of Tables rest on this comparison, so the binary
// search in FindTable and the insertions must go on using the same one.
int CompareTableNames(const std::string& A, const std::string& B) { return CompareShortText(TrimText(A), TrimText(B)); }

std::string LowerCase(std::string Text) {
  for (char& c : Text) c = AnsiLowerChar(c);
  return Text;
}

void RemoveMember(std::vector<TDirectoryMember*>& List, TDirectoryMember* Member) {
  auto it = std::find(List.begin(), List.end(), Member);
  if (it != List.end()) List.erase(it);
}

// An ordinary file (or a link to one), as a folder listing counts files.
bool IsPlainFile(const std::string& Name) {
  // A stat that fails for whatever reason counts as no file.
  struct stat info;
  return ::stat(NormalizePath(Name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A name of at most this many letters, all ASCII, is looked for in its other
// case spellings one by one (2^letters - 1 of them) rather than by reading
// the whole folder: temporary tables come and go in the session's private
// folder, often a large shared one, several files a statement.
constexpr int kMaxProbedLetters = 4;

// Digits and punctuation cost nothing: "1234567.dat" has three letters and is probed, "orders.dat"
// has eight and is not. A byte from 0x80 up refuses the name at once, because flipping single
// bytes would not give the case spellings of such text.
bool HasFewCaseSpellings(const std::string& Bare) {
  int letters = 0;
  for (const char c : Bare) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return false;
    if (AnsiUpperChar(c) != AnsiLowerChar(c) && ++letters > kMaxProbedLetters) return false;
  }
  return true;
}

// The first other case spelling of Bare that is an ordinary file of Folder,
// as reading the folder would find it; empty when there is none.
// REQUIRES: HasFewCaseSpellings(Bare).
std::string FindCaseSpelling(const std::string& Folder, const std::string& Bare) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < Bare.size(); ++i) {
    if (AnsiUpperChar(Bare[i]) != AnsiLowerChar(Bare[i])) letters.push_back(i);
  }
  // Bit k of the mask chooses upper case for the k-th letter. For "t1.db" the letters stand at 0,
  // 3 and 4, which gives 8 masks: 0 is "t1.db", 1 is "T1.db", 5 is "T1.dB". The precondition keeps
  // this at 16 spellings or fewer, and the shift within its type.
  const std::uint32_t spellings = 1U << letters.size();
  for (std::uint32_t mask = 0; mask < spellings; ++mask) {
    std::string spelling = Bare;
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const char c = Bare[letters[k]];
      spelling[letters[k]] = (mask & (1U << k)) != 0 ? AnsiUpperChar(c) : AnsiLowerChar(c);
    }
    // The caller has already looked for the name as it was written.
    if (spelling == Bare) continue;
    if (IsPlainFile(Folder + spelling)) return spelling;
  }
  return {};
}

// The list is read afresh on each turn instead of being iterated, because a member's destructor
// changes it through RemoveCursor or RemoveStatement.
void FreeMembers(std::vector<TDirectoryMember*>& List) {
  while (!List.empty()) {
    TDirectoryMember* member = List.back();
    delete member;
    // A member removes itself when freed; one that did not is dropped here.
    if (!List.empty() && List.back() == member) List.pop_back();
  }
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& Session_, const std::string& Path_, const std::string& DatabaseName_)
    : Session(Session_),
      Engine(Session_.Engine),
      DatabaseName(DatabaseName_.substr(0, 60)),
      Path(Path_),
      TableFiles(MakeStandardTableFiles) {
  // The lock manager needs the display name and the in-memory answer, which come from Path and
  // DatabaseName, so those are set by the initializers before this point. The ListTables callback
  // holds this object, which therefore must outlive the lock manager; CloseAll destroys that one
  // itself.
  TLockDirectoryInfo info;
  info.Path = Path;
  info.InMemory = IsInMemory();
  info.DisplayName = GetDisplayName();
  info.ListTables = [this] {
    std::vector<std::string> names;
    GetTableNames(names);
    return names;
  };
  LockManager = std::make_unique<TDataDirectoryLocks>(Engine, std::move(info));
  LockManager->Open();
  // With locking off the whole folder is read-only: CheckWritable refuses changes, NewTable hands
  // the flag to each table, and transactions do nothing.
  ReadOnly = LockManager->IsLockingOff();
}

TDataDirectory::~TDataDirectory() {
  // CloseAll rethrows the first failure it met, and an exception leaving a destructor would end
  // the process. After an explicit CloseAll this second run finds the lists empty and no
  // transaction active, so it does not touch the lock manager that is gone.
  try {
    CloseAll();
  } catch (const std::exception&) {
  }
}

// The order matters: the rollback needs the tables and the lock manager, statements and cursors go
// before the tables, and the lock manager goes last. A failing step does not stop the later ones;
// the first failure is kept and raised at the end.
void TDataDirectory::CloseAll() {
  std::exception_ptr failure;
  const auto keep = [&failure] {
    if (!failure) failure = std::current_exception();
  };
  try {
    RollbackTransaction();
  } catch (...) {
    keep();
  }
  FreeMembers(Statements);
  FreeMembers(Cursors);
  while (!Tables.empty()) {
    // The table leaves the list before it is closed, so the loop moves on even when the close
    // throws.
    std::unique_ptr<TDataTable> table = std::move(Tables.back());
    Tables.pop_back();
    try {
      table->CloseForGood();
    } catch (...) {
      keep();
    }
    table.reset();
  }
  ReleaseAllClaims();
  LockManager.reset();
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::Raise(TEngineErrorCode Code, const std::string& Table) const {
  RaiseError(Code, {.Database = GetDisplayName(), .Table = Table});
}

void TDataDirectory::AddCursor(TDirectoryMember* Cursor) { Cursors.push_back(Cursor); }
void TDataDirectory::RemoveCursor(TDirectoryMember* Cursor) { RemoveMember(Cursors, Cursor); }
void TDataDirectory::AddStatement(TDirectoryMember* Statement) { Statements.push_back(Statement); }
void TDataDirectory::RemoveStatement(TDirectoryMember* Statement) { RemoveMember(Statements, Statement); }

std::string TDataDirectory::GetDisplayName() const { return RemoveTrailingBackslash(Path); }

// The database name decides this, not the path; blanks around the name do not count.
bool TDataDirectory::IsInMemory() const { return CompareShortText(TrimText(DatabaseName), "Memory") == 0; }

void TDataDirectory::GetTableNames(std::vector<std::string>& Names) {
  Engine.ListFiles(IsInMemory(), Path + "*" + Engine.Settings().TableDataExtension, Names, false);
}

// Position is set in either case: the place of the table when found, otherwise the place where it
// would have to be inserted. With tables a, c, e and the name d, the search looks at c (low
// becomes 2), then at e (high becomes 2), and returns false with Position 2.
bool TDataDirectory::FindTable(const std::string& Name, std::size_t& Position) const {
  std::size_t low = 0;
  std::size_t high = Tables.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int c = CompareTableNames(Tables[middle]->Name, Name);
    if (c == 0) {
      Position = middle;
      return true;
    }
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  Position = low;
  return false;
}

bool TDataDirectory::TableExists(const std::string& Name, bool OnlyOpen, bool Temporary) {
  const TEngineSettings& settings = Engine.Settings();
  const std::string& extension = Temporary ? settings.TableDataTempExtension : settings.TableDataExtension;
  // Both sides get the same extension before they are compared, so an open table counts by its
  // name alone: an open ordinary table also makes a temporary name taken.
  const std::string extended = ReplaceOrAppendFileExt(Name, settings.TableDataExtension, extension);
  for (const auto& table : Tables) {
    if (CompareTableNames(ReplaceOrAppendFileExt(table->Name, settings.TableDataExtension, extension), extended) ==
        0) {
      return true;
    }
  }
  if (OnlyOpen) return false;
  return Engine.FileExists(ResolveFileName(Path + extended, false), IsInMemory());
}

std::string TDataDirectory::GetTempTableName() {
  return FindTempTableName([this](const std::string& Name, const std::string& File) {
    // Files in memory have no data file on disk to claim, so the first name not in use will do.
    if (IsInMemory()) return true;
    // Claim the data file so that another process hunting at the same time
    // takes another name, and a start tells it from a dead run's; the
    // table's creation then fills it.
    std::unique_ptr<TTempTableClaim> claim;
    switch (TTempTableClaim::Claim(File, claim)) {
      case TTempTableClaim::TOutcome::Claimed:
        // A claim kept from before is of a file that went without its
        // table's removal (a creation that failed): the name is free again.
        std::erase_if(TempClaims, [&File](const auto& kept) { return kept->File() == File; });
        TempClaims.push_back(std::move(claim));
        return true;
      // Only a name taken by someone else sends the search on to the next number. A claim that
      // failed otherwise ends it with an error, instead of trying the remaining names in the same
      // folder.
      case TTempTableClaim::TOutcome::Taken:
        return false;
      case TTempTableClaim::TOutcome::Failed:
        break;
    }
    Engine.SetPendingOSError();
    Raise(err::AccessDenied, Name);
  });
}

// A name is up to five digits of the thread's id followed by a counter: id 1234567 gives "123450",
// "123451" and so on. Thread 1234599 gets the same prefix, so the names are not unique by
// themselves. TableExists skips those in use, and Claim settles a race for a free one by returning
// false.
std::string TDataDirectory::FindTempTableName(
    const std::function<bool(const std::string& Name, const std::string& File)>& Claim) {
  const TEngineSettings& settings = Engine.Settings();
  const std::string prefix = std::to_string(std::llabs(static_cast<long long>(GetThreadId()))).substr(0, 5);
  // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop; after 65536
  // names the search gives up with an error.
  for (std::uint32_t counter = 0; counter <= 0xFFFF; ++counter) {
    const std::string name = prefix + std::to_string(counter) + settings.TableDataExtension;
    if (TableExists(name, false, true)) continue;
    if (Claim(name, TempDataFile(name))) return name;
  }
  Raise(err::AccessDenied, prefix);
}

// Claims are found again by comparing this exact string, so taking and releasing one must both
// build the file name here.
std::string TDataDirectory::TempDataFile(const std::string& Name) const {
  const TEngineSettings& settings = Engine.Settings();
  return ReplaceOrAppendFileExt(Path + Name, settings.TableDataExtension, settings.TableDataTempExtension);
}

void TDataDirectory::ReleaseTempClaim(const std::string& Name) {
  const std::string file = TempDataFile(Name);
  // A data file still there keeps its claim: only the folder's close lets
  // go of it then.
  std::erase_if(TempClaims, [&file](const auto& claim) { return claim->File() == file && !claim->Named(); });
}

void TDataDirectory::ReleaseAllClaims() {
  // Only a claimed file still empty goes: one that holds a table outlived
  // its last close, and is left as such a table is (a later start removes
  // it once no claim holds it).
  for (const auto& claim : TempClaims) {
    // The empty file is removed while its claim is still held; clearing the list below lets go of
    // the claims.
    if (claim->Named() && claim->Empty()) claim->Remove();
  }
  TempClaims.clear();
}

void TDataDirectory::CheckWritable(const std::string& Name) const {
  if (ReadOnly) Raise(err::AccessDenied, Name);
}

void TDataDirectory::CheckTableNameLength(const std::string& BareName, const std::string& Written) const {
  // The length is counted in bytes, and a name of exactly the maximum is accepted. The error shows
  // the name as the caller wrote it.
  if (BareName.size() > MaxTableNameLength) Raise(err::InvalidFile, Written);
}

// Finds the spelling under which a file exists: as asked, then in lower case, then in any other
// case. Asked for "Orders.dat" with only "orders.dat" there, it returns the latter, so a creation
// reuses that file instead of putting a second one beside it. When none exists, a creation gets
// the lower-case name and any other caller the name it asked for. Only the last part of the path
// is matched this way; the folder is taken as given.
std::string TDataDirectory::ResolveFileName(const std::string& FileName, bool ForCreate) const {
  const std::string name = NormalizePathDelimiters(FileName);
  const auto slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string bare = slash == std::string::npos ? name : name.substr(slash + 1);
  if (IsInMemory()) {
    // The registry finds memory files in any case.
    return ForCreate && !Engine.FileExists(name, true) ? folder + LowerCase(bare) : name;
  }
  if (FileExistsOnDisk(name)) return name;
  // The engine creates its files in lower case, so that spelling is the
  // likely one when the name was asked for in another.
  if (const std::string lower = folder + LowerCase(bare); lower != name && IsPlainFile(lower)) return lower;
  if (HasFewCaseSpellings(bare)) {
    // At most 16 spellings are tried here; longer names fall through to a listing of the folder.
    const std::string spelling = FindCaseSpelling(folder, bare);
    if (!spelling.empty()) return folder + spelling;
    return ForCreate ? folder + LowerCase(bare) : name;
  }
  std::vector<std::string> found;
  ListDirectoryFiles(found, name, true);
  for (const std::string& entry : found) {
    if (CompareShortText(entry, bare) == 0) return folder + entry;
  }
  return ForCreate ? folder + LowerCase(bare) : name;
}

// ---- Tables ---------------------------------------------------------------------

std::unique_ptr<TDataTable> TDataDirectory::NewTable(const std::string& Name) {
  // Every table object of the folder is made here: no longer name reaches
  // the files, the lock file or the list of open tables.
  CheckTableNameLength(ExtractBareFileName(Name, Engine.Settings().TableDataExtension), Name);
  auto table = std::make_unique<TDataTable>(*this, Name);
  table->ReadOnly = ReadOnly;
  return table;
}

void TDataDirectory::InsertTable(std::unique_ptr<TDataTable> Table) {
  std::size_t position = 0;
  // The result is ignored because the position is right either way. A name already listed is not
  // refused here; AdoptTable, for one, checks that before it calls.
  FindTable(Table->Name, position);
  Tables.insert(Tables.begin() + static_cast<std::ptrdiff_t>(position), std::move(Table));
}

// Hands the table to the caller, who destroys it by letting the result go; null when the table is
// not of this folder.
std::unique_ptr<TDataTable> TDataDirectory::TakeTable(TDataTable& Table) {
  auto it = std::find_if(Tables.begin(), Tables.end(), [&Table](const auto& entry) { return entry.get() == &Table; });
  if (it == Tables.end()) return nullptr;
  std::unique_ptr<TDataTable> taken = std::move(*it);
  Tables.erase(it);
  // TransTables holds bare pointers, so every entry for the table must go before the caller can
  // free it, or the end of the transaction would reach a dead object.
  auto trans = std::find(TransTables.begin(), TransTables.end(), &Table);
  while (trans != TransTables.end()) {
    TransTables.erase(trans);
    trans = std::find(TransTables.begin(), TransTables.end(), &Table);
  }
  return taken;
}

TDataTable& TDataDirectory::CreateTable(const std::string& Name, const TTableFileWriter& Writer,
                                        bool DiscardOnClose, bool Temporary, const std::string& DisplayName) {
  CheckWritable(Name);
  // The attributes are set before CreateFiles, so that they already hold while the files are made.
  const auto create = [&](TDataTable& Table) {
    Table.DisplayName = DisplayName;
    Table.Exclusive = true;
    Table.DiscardOnClose = DiscardOnClose;
    Table.Temporary = Temporary;
    Table.CreateFiles(Writer);
  };
  std::size_t position = 0;
  if (FindTable(Name, position)) {
    TDataTable& table = *Tables[position];
    if (table.UseCount > 0 || table.InTransaction()) Raise(err::AccessDenied, Name);
    // An idle table of that name is created anew in the same object, which keeps its place in the
    // list.
    create(table);
    return table;
  }
  std::unique_ptr<TDataTable> table = NewTable(Name);
  // The table is listed only once its files are made; a failed creation leaves no entry behind.
  create(*table);
  TDataTable& created = *table;
  InsertTable(std::move(table));
  return created;
}

TDataTable& TDataDirectory::OpenTable(const std::string& Name, const std::string& DisplayName, bool Verify,
                                      bool TableOpenOption, bool NaturalOrder, bool Temporary, bool DiscardOnClose,
                                      bool Exclusive, bool KeepIndexFile) {
  // CloseTable derives the same flag from its own arguments, so a caller must close with the
  // NaturalOrder and Temporary it opened with, or the count of visible cursors drifts.
  const bool visible = NaturalOrder == Temporary;
  std::size_t position = 0;
  if (FindTable(Name, position)) {
    TDataTable& table = *Tables[position];
    if (TableOpenOption) return table;
    // A listed table whose files were closed (renamed while kept) opens anew.
    if (table.UseCount > 0 || table.InTransaction() || (KeepTablesOpen && table.IsOpen)) {
      // Exclusive use, held or asked for, conflicts with a table that has users or is merely kept
      // open. The exception is a table without users that stays only because of the running
      // transaction: it may be opened again.
      if ((table.Exclusive || Exclusive) && (table.UseCount > 0 || !table.InTransaction())) {
        Raise(err::AccessDenied, Name);
      }
      table.Open(false, Verify, KeepIndexFile);
      if (visible) table.IncVisibleCursorCount();
      return table;
    }
    table.Exclusive = Exclusive;
    table.DiscardOnClose = DiscardOnClose;
    table.Open(false, Verify, KeepIndexFile);
    if (visible) table.IncVisibleCursorCount();
    // A table opened while a folder-wide transaction runs joins it at once. A transaction on named
    // tables takes in no others, and temporary tables stay outside.
    if (TransactionActive && !Restricted && !Temporary) table.StartTransaction();
    return table;
  }
  std::unique_ptr<TDataTable> table = NewTable(Name);
  table->DisplayName = DisplayName;
  table->Exclusive = Exclusive;
  table->DiscardOnClose = DiscardOnClose;
  table->Temporary = Temporary;
  table->Open(TableOpenOption, Verify, KeepIndexFile);
  if (!TableOpenOption && visible) table->IncVisibleCursorCount();
  if (TransactionActive && !Restricted && !Temporary) table->StartTransaction();
  TDataTable& opened = *table;
  InsertTable(std::move(table));
  return opened;
}

void TDataDirectory::CloseTable(TDataTable& Table, bool Discard, bool TableOpenOption, bool NaturalOrder,
                                bool Temporary) {
  const bool visible = NaturalOrder == Temporary;
  auto it = std::find_if(Tables.begin(), Tables.end(), [&Table](const auto& entry) { return entry.get() == &Table; });
  if (it == Tables.end()) Raise(err::FileNotFound, Table.GetDisplayName());
  if (TableOpenOption) {
    Table.Close(Discard, true);
    // A table in the transaction stays until the transaction ends.
    if (Table.UseCount > 0 || Table.InTransaction()) return;
  } else {
    // The pool must be asked before Close, since ReturnToPool gives up the last use itself. A
    // pooled table keeps its temporary claim, because this returns before the release below.
    if (Table.UseCount == 1 && ReturnToPool(Table)) return;
    // CloseIdleTables comes here with a use count of zero: there is no use to give back, and the
    // table only has to leave the list.
    if (Table.UseCount > 0) Table.Close(Discard, false);
    if (Table.UseCount > 0 || Table.InTransaction() || (KeepTablesOpen && !Table.Exclusive)) {
      if (visible) Table.DecVisibleCursorCount();
      return;
    }
  }
  // Copied first, because the table object is gone by the time the claim is released.
  const bool temporary = Table.Temporary;
  const std::string name = Table.Name;
  std::unique_ptr<TDataTable> freed = TakeTable(Table);
  freed.reset();
  // Its files went as it closed, unless they were only made.
  if (temporary) ReleaseTempClaim(name);
}

bool TDataDirectory::ReturnToPool(TDataTable& Table) {
  TTempTablePool& pool = Session.TempTables();
  if (!pool.Accepts(*this) || !Table.IsReusableTemporary()) return false;
  try {
    // Emptying comes before the use count is lowered: when it fails, the table still has its one
    // use and CloseTable carries on with the normal close.
    Table.EmptyForReuse();
  } catch (const std::exception&) {
    // The usual close discards and deletes what is left.
    return false;
  }
  Table.DecUseCount();
  pool.Keep(TakeTable(Table));
  return true;
}

// Ownership passes in even when the name is refused; the table is then destroyed with the
// parameter.
TDataTable& TDataDirectory::AdoptTable(std::unique_ptr<TDataTable> Table) {
  std::size_t position = 0;
  if (FindTable(Table->Name, position)) Raise(err::AccessDenied, Table->Name);
  TDataTable& adopted = *Table;
  InsertTable(std::move(Table));
  return adopted;
}

// Returns the listed table closed but still in the list, or null when none of that name is listed.
// The caller then works on its files and decides whether it stays listed. A table with users or in
// a transaction is refused.
TDataTable* TDataDirectory::PrepareTableChange(const std::string& Name) {
  CheckWritable(Name);
  std::size_t position = 0;
  if (!FindTable(Name, position)) return nullptr;
  TDataTable& table = *Tables[position];
  if (table.UseCount > 0 || table.InTransaction()) Raise(err::AccessDenied, Name);
  const bool keep = KeepTablesOpen;
  // Switched off only for this close, and put back on both ways out, so that a failing close does
  // not change how the folder treats its other tables.
  KeepTablesOpen = false;
  try {
    table.Close(true, false);
  } catch (...) {
    KeepTablesOpen = keep;
    throw;
  }
  KeepTablesOpen = keep;
  return &table;
}

void TDataDirectory::RenameTable(const std::string& Name, TDataDirectory& Target, TTableFileExtensions Set,
                                 const std::string& NewName) {
  const std::string newBare = ExtractBareFileName(NewName, Engine.Settings().TableDataExtension);
  // Checked before the table is closed, so a name too long changes nothing.
  CheckTableNameLength(newBare, NewName);
  // The new names reach the disk before the old ones are known gone.
  const auto renameDurably = [&](TDataTable& table) {
    table.RenameFiles(Target.Path, NewName, Set);
    table.SyncFolderOf(Target.Path);
    if (&Target != this) table.SyncFolderOf(Path);
  };
  TDataTable* open = PrepareTableChange(Name);
  if (open == nullptr) {
    // This object serves only to reach the files by name and is never listed.
    std::unique_ptr<TDataTable> table = NewTable(Name);
    renameDurably(*table);
    ReleaseTempClaim(Name);
    return;
  }
  renameDurably(*open);
  ReleaseTempClaim(Name);
  // The list is sorted by name, so the table is taken out, renamed and inserted at its new place;
  // changing the name where it stands would mislead the binary search. When the files went to
  // another folder or another set of extensions, the object is freed instead.
  std::unique_ptr<TDataTable> moved = TakeTable(*open);
  if (&Target != this || Set != TTableFileExtensions::Table) return;
  moved->Name = newBare;
  InsertTable(std::move(moved));
}

void TDataDirectory::DeleteTable(const std::string& Name) {
  TDataTable* open = PrepareTableChange(Name);
  if (open == nullptr) {
    std::unique_ptr<TDataTable> table = NewTable(Name);
    table->DeleteFiles();
    table->SyncFolderOf(Path);
    ReleaseTempClaim(Name);
    return;
  }
  // The files go while the table is still listed: if the deletion throws, the object remains and
  // the call can be repeated.
  open->DeleteFiles();
  open->SyncFolderOf(Path);
  ReleaseTempClaim(Name);
  std::unique_ptr<TDataTable> freed = TakeTable(*open);
}

void TDataDirectory::ReleaseTable(const std::string& Name) {
  TDataTable* open = PrepareTableChange(Name);
  // The returned owner is dropped at once, which destroys the table object.
  if (open != nullptr) TakeTable(*open);
}

void TDataDirectory::CloseIdleTables() {
  // Runs from the end by index because CloseTable may erase the current entry; the size is checked
  // again in case a close removed more than one.
  for (std::size_t i = Tables.size(); i-- > 0;) {
    if (i >= Tables.size()) continue;
    TDataTable& table = *Tables[i];
    if (table.UseCount > 0) continue;
    CloseTable(table, true, false, false, false);
  }
}

// ---- Transactions -----------------------------------------------------------------

void TDataDirectory::RollbackTables(const std::vector<TDataTable*>& List) {
  // Used while another exception is on its way to the caller, so failures here are swallowed in
  // its favour and the remaining tables still get their turn.
  for (std::size_t i = List.size(); i-- > 0;) {
    try {
      List[i]->RollbackTransaction();
    } catch (const std::exception&) {
    }
  }
}

void TDataDirectory::StartTransaction(const std::vector<std::string>& Names) {
  // Transactions do not nest: a second start is ignored and not counted, so the first commit or
  // rollback that ends the transaction ends it for both callers.
  if (ReadOnly || TransactionActive) return;
  if (!Names.empty()) {
    const std::string& extension = Engine.Settings().TableDataExtension;
    // Every name is checked before any listed table is opened.
    for (const std::string& name : Names) CheckTableNameLength(ExtractBareFileName(name, extension), name);
    Restricted = true;
    TransTables.clear();
    try {
      for (const std::string& name : Names) {
        // Tables not yet open are opened with TableOpenOption set, which adds no visible cursor.
        if (!TableExists(name, true, false)) OpenTable(name, name, true, true, false, false, false, false);
      }
      for (const auto& table : Tables) {
        for (const std::string& name : Names) {
          const std::string bare = ExtractBareFileName(name, extension);
          if (CompareTableNames(table->Name, bare) == 0) TransTables.push_back(table.get());
        }
      }
      // Starting in the order of the lock slots keeps two transactions over the same tables from
      // each waiting for the other: with slots 3 and 7, both begin with slot 3, whatever order
      // their names came in. A table without locks counts as slot 0.
      std::stable_sort(TransTables.begin(), TransTables.end(), [](const TDataTable* a, const TDataTable* b) {
        const std::int32_t slotA = a->TableLocks == nullptr ? 0 : a->TableLocks->GetSlot();
        const std::int32_t slotB = b->TableLocks == nullptr ? 0 : b->TableLocks->GetSlot();
        return slotA < slotB;
      });
      for (TDataTable* table : TransTables) table->StartTransaction();
    } catch (...) {
      RollbackTables(TransTables);
      TransTables.clear();
      Restricted = false;
      throw;
    }
  } else {
    Restricted = false;
    TransTables.clear();
    LockManager->LockAllTransactions();
    std::vector<TDataTable*> started;
    try {
      for (const auto& table : Tables) {
        // Noted before its start, so that a table failing halfway is rolled back as well.
        started.push_back(table.get());
        table->StartTransaction();
      }
    } catch (...) {
      RollbackTables(started);
      try {
        LockManager->UnlockAllTransactions();
      } catch (const std::exception&) {
      }
      throw;
    }
  }
  // Set only when every table has started; after a failure the folder is as if no transaction had
  // been asked for.
  TransactionActive = true;
}

// With EndTransaction false the tables commit but the transaction stays active. If a table's
// commit throws, it stays active too, and the caller can still roll back.
void TDataDirectory::CommitTransaction(bool ForceFlush, bool EndTransaction) {
  if (ReadOnly || !TransactionActive) return;
  if (Restricted) {
    for (std::size_t i = TransTables.size(); i-- > 0;) TransTables[i]->CommitTransaction(ForceFlush, EndTransaction);
  } else {
    // Held across the commits of all tables and released once after the last, also when one fails.
    LockManager->LockAllTables();
    try {
      for (std::size_t i = Tables.size(); i-- > 0;) Tables[i]->CommitTransaction(ForceFlush, EndTransaction);
    } catch (...) {
      try {
        LockManager->UnlockAllTables();
      } catch (const std::exception&) {
      }
      throw;
    }
    LockManager->UnlockAllTables();
    if (EndTransaction) LockManager->UnlockAllTransactions();
  }
  if (!EndTransaction) return;
  // Cleared before CloseIdleTables, which now frees the tables that were kept only for the
  // transaction.
  TransactionActive = false;
  TransTables.clear();
  Restricted = false;
  CloseIdleTables();
}

void TDataDirectory::CommitActiveTransaction() {
  if (TransactionActive) CommitTransaction(true, true);
}

void TDataDirectory::RollbackTransaction() {
  if (ReadOnly || !TransactionActive) return;
  // Every table is rolled back and every transaction byte released even when
  // one of them fails: none may stay in the transaction with its locks kept.
  std::exception_ptr failure;
  // Runs one step and keeps its first failure, which is raised only after the state is cleared and
  // the idle tables are closed.
  const auto attempt = [&failure](const std::function<void()>& Step) {
    try {
      Step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  if (Restricted) {
    for (std::size_t i = TransTables.size(); i-- > 0;) attempt([&] { TransTables[i]->RollbackTransaction(); });
  } else {
    for (std::size_t i = Tables.size(); i-- > 0;) attempt([&] { Tables[i]->RollbackTransaction(); });
    attempt([this] { LockManager->UnlockAllTransactions(); });
  }
  TransactionActive = false;
  TransTables.clear();
  Restricted = false;
  attempt([this] { CloseIdleTables(); });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarn

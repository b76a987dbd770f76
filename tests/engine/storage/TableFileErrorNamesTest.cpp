// Errors of a table's files name the table as its users know it: by its
// display name when it has one, and always with its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "support/TempDir.h"
#include "tests/engine/storage/TableFilesSupport.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ReadWholeFile;
using testing::WriteWholeFile;
using tarn::testing::MakeField;
namespace fs = std::filesystem;

// Name String(10) at 25, Notes memo BLOB at 37.
TTableDefinition Golden(bool encrypted = false) {
  // With encryption off the password is left empty. With it on, the files are made with a password
  // that TShop's session is never given, so opening them fails with error 10498.
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "Name", dt::String, 10, 25), MakeField(2, "Notes", dt::Blob, 0, 37, st::Memo)};
  definition.IndexPageSize = 1024;
  definition.BlobBlockSize = 512;
  definition.Encrypted = encrypted;
  definition.Password = encrypted ? "juniper" : "";
  return definition;
}

// One engine with one session and one folder on it. The two pointers refer to objects that the
// engine and the session hand out by reference, so they are good just as long as this object
// lives, and nothing here deletes them.
struct TShop {
  explicit TShop(const std::string& path) {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }
  // The file name stays golden whatever displayName says, so a message that shows the display name
  // cannot have taken it from the file. An empty displayName means none was given.
  TDataTable& Open(const std::string& displayName, bool exclusive = false) {
    return folder->OpenTable("golden", displayName, true, false, false, false, false, exclusive);
  }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

// The cast is unchecked: it holds for tables of this shop because TShop leaves the folder's
// default file set in place. A table with another kind of file set must not be passed here.
TStandardTableFiles& Files(TDataTable& table) { return static_cast<TStandardTableFiles&>(table.FileSet()); }

// Public: the cases below prepare the files through it.
class TableFileErrorNamesTest : public ::testing::Test {
 public:
  void SetUp() override { Create(Golden()); }

  // Builds golden afresh from a definition. The shop is local, so its engine is gone when the
  // method returns and a case can then change the files on disk before another shop opens them.
  void Create(const TTableDefinition& definition) {
    // A file that is not there makes remove return false without an error, so this also works in
    // SetUp, when the folder is still empty.
    for (const char* extension : {".dat", ".idx", ".blb"}) fs::remove(dir.File(std::string("golden") + extension));
    TShop shop(Path());
    TDataTable& table = shop.folder->CreateTable("golden", MakeTableWriter(definition), false);
    shop.folder->CloseTable(table, false, false, false, false);
  }

  // Changes the bytes of one of golden's files.
  void Damage(const char* extension, const std::function<void(std::vector<std::uint8_t>&)>& change) {
    // The file is read whole, changed in memory and written back from the start, so a change may
    // also shorten it, as the cut to 100 bytes does. The file must exist: a missing one reads as
    // an empty vector, and an index such as b[8] would then be out of range.
    const std::string name = dir.File(std::string("golden") + extension);
    std::vector<std::uint8_t> bytes = ReadWholeFile(name);
    change(bytes);
    WriteWholeFile(name, bytes);
  }

  std::string Path() const { return dir.Path().string(); }

  TempDir dir;
};

// A table object of the folder named golden, shown as Shown.
std::unique_ptr<TDataTable> ShownTable(TShop& shop) {
  // Built directly instead of through the folder's OpenTable, so a case can set ReadOnly before it
  // opens the table, or call CreateFiles itself. The table refers to the shop's folder and must be
  // destroyed before the shop.
  auto table = std::make_unique<TDataTable>(*shop.folder, "golden");
  table->DisplayName = "Shown";
  return table;
}

// Runs a list of failures through the same three checks: the full message text, the table name and
// the folder name carried by the error. A new case needs just a label, a preparation of the files,
// a provoking call and the expected message.
TEST_F(TableFileErrorNamesTest, EveryFileErrorNamesTheDisplayNameAndTheFolder) {
  struct Case {
    const char* what;
    // Runs before the shop opens.
    std::function<void(TableFileErrorNamesTest&)> prepare;
    // Runs with a shop opened after prepare, and has to end in an ETarnEngineError; returning
    // normally counts as a failure of the case.
    std::function<void(TShop&)> provoke;
    std::string message;
  };
  auto none = [](TableFileErrorNamesTest&) {};
  auto open = [](TShop& shop) { shop.Open("Shown"); };
  const std::vector<Case> cases = {
      {"missing table",
       [](TableFileErrorNamesTest& t) {
         // All three files go, since the case is about a table of which nothing is left.
         for (const char* e : {".dat", ".idx", ".blb"}) fs::remove(t.dir.File(std::string("golden") + e));
       },
       open, "Tarn Engine Error # 11010 Table or backup file 'Shown' does not exist"},
      {"data file version 9", [](TableFileErrorNamesTest& t) { t.Damage(".dat", [](auto& b) { b[8] = 9; }); },
       open, "Tarn Engine Error # 12036 The table or backup file 'Shown' is not valid"},
      {"data file version 5", [](TableFileErrorNamesTest& t) { t.Damage(".dat", [](auto& b) { b[8] = 5; }); },
       open, "Tarn Engine Error # 12035 The table 'Shown' is not the correct version"},
      {"index file version 9", [](TableFileErrorNamesTest& t) { t.Damage(".idx", [](auto& b) { b[8] = 9; }); },
       open, "Tarn Engine Error # 12036 The table or backup file 'Shown' is not valid"},
      {"BLOB file version 9", [](TableFileErrorNamesTest& t) { t.Damage(".blb", [](auto& b) { b[8] = 9; }); },
       open, "Tarn Engine Error # 12036 The table or backup file 'Shown' is not valid"},
      {"1,025 fields",
       [](TableFileErrorNamesTest& t) { t.Damage(".dat", [](auto& b) { WriteU16LE(&b[47], 1025); }); }, open,
       "Tarn Engine Error # 8961 Header information corrupt in the table 'Shown'"},
      {"data file cut inside its header",
       [](TableFileErrorNamesTest& t) { t.Damage(".dat", [](auto& b) { b.resize(100); }); }, open,
       "Tarn Engine Error # 9217 Error reading from the table or backup file 'Shown'"},
      {"locale not installed",
       [](TableFileErrorNamesTest& t) { t.Damage(".dat", [](auto& b) { WriteU32LE(&b[189], 0x7F7F); }); }, open,
       "Tarn Engine Error # 15878 The locale support for the table 'Shown' is not available or installed"},
      {"open exclusively by another session", none,
       [](TShop& shop) {
         // A second session of the same engine takes golden exclusively and without a display
         // name. The refused open is the later one, so the message must show the name given there,
         // not that of the holder.
         TDataDirectory& other = shop.engine.CreateSession().OpenDataDirectory("Other", shop.folder->Path, false, false);
         other.OpenTable("golden", "", true, false, false, false, false, true);
         shop.Open("Shown");
       },
       "Tarn Engine Error # 11013 Access denied to table or backup file 'Shown'"},
      {"encrypted without its password", [](TableFileErrorNamesTest& t) { t.Create(Golden(true)); }, open,
       "Tarn Engine Error # 10498 Insufficient rights to the table 'Shown', a password is required"},
      {"header written to a read-only table", none,
       [](TShop& shop) {
         // ReadOnly is set before Open, so the table opens normally and the error comes from the
         // header write alone.
         std::unique_ptr<TDataTable> table = ShownTable(shop);
         table->ReadOnly = true;
         table->Open(false, true);
         table->File(TTableFileKind::Data).WriteHeader(true);
       },
       "Tarn Engine Error # 9218 Error writing to the table or backup file 'Shown'"},
      {"record 0", none,
       [](TShop& shop) {
         // Record numbers start at 1, so 0 asks for a record that cannot exist. The next two cases
         // do the same with a BLOB block and an index page.
         TRecord* record = nullptr;
         shop.Open("Shown").GetRecordBuffer(nullptr, 0, false, 0, record);
       },
       "Tarn Engine Error # 8962 Data record buffers corrupt in the table 'Shown'"},
      {"BLOB block 0", none,
       [](TShop& shop) {
         TBlock* block = nullptr;
         shop.Open("Shown").GetBlobBlock(nullptr, 0, false, 0, block);
       },
       "Tarn Engine Error # 8963 BLOB block buffers corrupt in the table 'Shown'"},
      {"index page 0", none,
       [](TShop& shop) {
         TPage* page = nullptr;
         shop.Open("Shown").GetIndexPage(nullptr, 0, 0, page);
       },
       "Tarn Engine Error # 8965 Index page buffers corrupt in the table 'Shown'"},
      {"BLOB write longer than a block", none,
       [](TShop& shop) {
         // The block is 512 bytes long but also carries its own fields, such as the next block's
         // number, so 495 bytes from offset 0 do not fit although 495 is less than 512. The store
         // is here for ErrorArgs, which supplies the names for the message.
         TBlobFileStore store(Files(shop.Open("Shown")).Blob);
         TBlockData block(512);
         const std::vector<std::uint8_t> bytes(495);
         block.WriteData(0, static_cast<std::uint32_t>(bytes.size()), bytes.data(), store.ErrorArgs());
       },
       "Tarn Engine Error # 10029 Invalid BLOB length in the table 'Shown'"},
      {"129 BLOB fields in a new table", [](TableFileErrorNamesTest& t) { fs::remove(t.dir.File("golden.dat")); },
       [](TShop& shop) {
         TTableDefinition definition = Golden();
         definition.Fields.clear();
         for (std::int16_t i = 1; i <= 129; ++i) {
           definition.Fields.push_back(MakeField(i, "B" + std::to_string(i), dt::Blob, 0, 0));
         }
         ShownTable(shop)->CreateFiles(MakeTableWriter(definition));
       },
       "Tarn Engine Error # 9498 Too many BLOB fields or invalid BLOB block size specified for the table 'Shown'"},
      {"record larger than 65,534 bytes", [](TableFileErrorNamesTest& t) { fs::remove(t.dir.File("golden.dat")); },
       [](TShop& shop) {
         // 128 fields of 512 characters come to 65,536 bytes, already 2 over the limit of 65,534
         // before anything a field adds to its text.
         TTableDefinition definition = Golden();
         definition.Fields.clear();
         for (std::int16_t i = 1; i <= 128; ++i) {
           definition.Fields.push_back(MakeField(i, "S" + std::to_string(i), dt::String, 512, 0));
         }
         ShownTable(shop)->CreateFiles(MakeTableWriter(definition));
       },
       "Tarn Engine Error # 9477 Maximum record size exceeded in the table 'Shown'"},
  };
  for (const Case& c : cases) {
    // Earlier cases leave golden damaged, encrypted or partly deleted, so it is rebuilt before the
    // next preparation. The order matters: rebuild, prepare, then open the shop.
    Create(Golden());
    c.prepare(*this);
    // Lives for one pass of the loop, so locks and open files of a case, such as the exclusive
    // open, are gone before the next Create removes the files.
    TShop shop(Path());
    try {
      c.provoke(shop);
      // Does not stop the loop, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
      EXPECT_EQ(e.ErrorTableName, "Shown") << c.what;
      EXPECT_EQ(e.ErrorDatabaseName, shop.folder->GetDisplayName()) << c.what;
    }
  }
}

// A display name that is empty or made of spaces counts as none, and the message falls back to the
// table's own name.
TEST_F(TableFileErrorNamesTest, ABlankDisplayNameLeavesTheTableName) {
  // One damage serves both passes, as a refused open leaves the version byte as it is.
  Damage(".dat", [](auto& b) { b[8] = 9; });
  for (const char* shown : {"", "   "}) {
    TShop shop(Path());
    try {
      shop.Open(shown);
      ADD_FAILURE() << "'" << shown << "': no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(std::string(e.what()), "Tarn Engine Error # 12036 The table or backup file 'golden' is not valid");
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

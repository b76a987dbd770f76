/*
 * Runs StartBelvane from end to end with scripted prompts and a data folder of its own, and checks
 * how a start ends. It either goes ahead and returns a visible main window, or ends with an exit
 * code and no window: 0 when another copy holds the lock or the password prompt is cancelled, 1
 * when a table is missing. The settings file must name the data folder, and the expected prompts
 * must be queued, before Start is called. The other copy is played by a forked process that holds
 * the lock file.
 */
#include "app/shell/ProgramStart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <filesystem>

#include "app/shell/SingleInstance.h"
#include "app/shell/frmPassword.h"
#include "app/widgets/IniFile.h"
#include "tests/app/shell/MainWindowFixture.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Another copy of the program, as far as the lock goes: a process that
// takes the lock file's lock and keeps it until it is released. Forked from
// this Qt process, it only opens and locks the file, reports on a pipe and
// waits on another; the path is worked out before the fork.
class TLockHolder {
 public:
  // Returns only after the child has reported, so Locked() is final from then on and no test has
  // to wait for the lock. The child reports 'n' if it could not open or lock the file.
  explicit TLockHolder(const std::string& lockPath) {
    if (::pipe(FReady) != 0 || ::pipe(FRelease) != 0) throw std::runtime_error("pipe failed");
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
      // Its copy of the release pipe's write end would keep its own wait
      // from ever ending.
      ::close(FRelease[1]);
      ::close(FReady[0]);
      const int handle = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      // Zeroed fields matter: start and length 0 cover the whole file, and the process id must be
      // 0 for an F_OFD_ lock.
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      // F_OFD_SETLK does not wait, so a lock held elsewhere gives 'n' at once. The lock belongs to
      // the open file and goes when the child ends.
      const char locked = handle >= 0 && ::fcntl(handle, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
      (void)!::write(FReady[1], &locked, 1);
      // No byte is ever sent: the read returns when the parent closes its write end. The child
      // then leaves through _exit, which skips the exit handlers and destructors it inherited from
      // the Qt process.
      char ignored = 0;
      (void)!::read(FRelease[0], &ignored, 1);
      ::_exit(0);
    }
    ::close(FReady[1]);
    ::close(FRelease[0]);
    char locked = 'n';
    // The parent has closed its own write end by now, so a child that died early gives end of
    // file, not an endless wait, and counts as not locked.
    FLocked = ::read(FReady[0], &locked, 1) == 1 && locked == 'y';
    ::close(FReady[0]);
  }
  ~TLockHolder() { Release(); }
  // A copy would close the same pipe end and wait for the same process again.
  TLockHolder(const TLockHolder&) = delete;
  TLockHolder& operator=(const TLockHolder&) = delete;

  bool Locked() const { return FLocked; }
  // Ends the process; the system releases its lock.
  void Release() {
    // Makes a second call harmless, as when the destructor follows an explicit Release.
    if (FPid <= 0) return;
    ::close(FRelease[1]);
    // Waiting for the child's end means the lock is free by the time Release returns, so a start
    // may follow at once.
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = 0;
  }

 private:
  // The child's process id; 0 once it has been released.
  pid_t FPid = 0;
  // In both pipes index 0 is the read end and index 1 the write end. The child writes its report
  // to FReady and waits on FRelease.
  int FReady[2] = {-1, -1};
  int FRelease[2] = {-1, -1};
  bool FLocked = false;
};

class ProgramStartTest : public MainWindowFixture {
 protected:
  void SetUp() override { UseDataFolder(Data.Directory()); }

  // Takes effect at the next Start, which reads the settings file again.
  void UseDataFolder(const std::string& folder) { TIniFile(IniFileName()).WriteString("General", "Data", folder); }

  TStartResult Start(const QStringList& arguments = {}, const std::string& programFolder = "/opt/belvane/") {
    TStartOptions options;
    options.Arguments = arguments;
    options.ProgramFolder = programFolder;
    options.MainWindowParts = Parts();
    return StartBelvane(options, Prompts, Clock);
  }

  // Searches the top-level widgets of the whole application, so a window that was made but not
  // returned in the result is found too.
  static bool AnyMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<TfrmMain*>(widget) != nullptr) return true;
    return false;
  }

  // An empty argument leaves its field out of the row, so it stays null. A seller with a password
  // makes the start ask for it.
  void AddSeller(const std::string& taxRate, const std::string& password) {
    TAppDataFolder::TFieldValues values{{"UserID", "Seller01"}, {"Name", "Ann"}};
    if (!taxRate.empty()) values.emplace_back("TaxRate", taxRate);
    if (!password.empty()) values.emplace_back("Password", password);
    Data.AddRow("user", values);
  }

  // Types Text into the prompt and presses OK.
  static void TypeAndPressOK(TfrmPassword& prompt, const QString& text) {
    // The widgets are found by their object names, which have to match those set in TfrmPassword.
    auto& edit = *prompt.findChild<QLineEdit*>("edtPassword");
    edit.clear();
    QTest::keyClicks(&edit, text);
    QTest::mouseClick(prompt.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  }
};

TEST_F(ProgramStartTest, StartsWithTheMainWindowShownAndItsChildMade) {
  TStartResult started = Start();
  EXPECT_FALSE(started.ExitCode());
  ASSERT_NE(started.MainWindow(), nullptr);
  EXPECT_TRUE(started.MainWindow()->isVisible());
  EXPECT_EQ(Counts.Created, 1);
  EXPECT_EQ(QCoreApplication::applicationName(), "Belvane");
  EXPECT_EQ(started.MainWindow()->Context().DataDir(), Data.Directory());
  EXPECT_EQ(started.MainWindow()->Context().AppDir(), AppDir());
  EXPECT_TRUE(Prompts.Seen().empty());
}

TEST_F(ProgramStartTest, WhileAnotherCopyRunsTheStartSaysSoAndTouchesNothing) {
  // An empty data folder: the refused starts must leave it so.
  const std::filesystem::path fresh = Env.Home() / "fresh";
  std::filesystem::create_directory(fresh);
  UseDataFolder(fresh.string());
  const std::string lockPath = SingleInstanceLockPath();
  TLockHolder other(lockPath);
  // Without the lock the starts below would go ahead and use up none of the boxes, so the test
  // stops here.
  ASSERT_TRUE(other.Locked());

  // The lock's place does not depend on the program's folder: a copy
  // elsewhere is refused too.
  for (const char* programFolder : {"/opt/belvane/", "/home/ann/belvane-copy/"}) {
    Prompts.ExpectBox("Belvane is already running.", TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
    TStartResult refused = Start({}, programFolder);
    EXPECT_EQ(refused.ExitCode(), 0);
    EXPECT_EQ(refused.MainWindow(), nullptr);
    EXPECT_FALSE(AnyMainWindow());
  }
  EXPECT_EQ(Counts.Created, 0);
  EXPECT_TRUE(std::filesystem::is_empty(fresh));

  // Once the other copy has ended, a start goes ahead.
  other.Release();
  UseDataFolder(Data.Directory());
  TStartResult started = Start();
  EXPECT_FALSE(started.ExitCode());
  ASSERT_NE(started.MainWindow(), nullptr);
  EXPECT_TRUE(started.MainWindow()->isVisible());
  // The two boxes of the refused starts; the third start added none.
  EXPECT_EQ(Prompts.Seen().size(), 2u);
}

TEST_F(ProgramStartTest, AMissingUserTableIsShownAndTheStartEndsWithOne) {
  // remove() reports a file that is not there by returning false, so the loop does not depend on
  // which of the three exist.
  for (const char* file : {"user.dat", "user.idx", "user.blb"}) std::filesystem::remove(Data.Path() / file);
  // The engine's own message, through the error box.
  Prompts.ExpectBox("Tarn Engine Error # 11010 Table or backup file 'user' does not exist.", TBoxIcon::Error,
                    TBoxButtons::Ok, TBoxAnswer::Ok);
  TStartResult started = Start();
  EXPECT_EQ(started.ExitCode(), 1);
  EXPECT_EQ(started.MainWindow(), nullptr);
  EXPECT_FALSE(AnyMainWindow());
  EXPECT_EQ(Prompts.Seen().size(), 1u);
}

TEST_F(ProgramStartTest, TheSellersTaxRateIsReadWithoutAPromptWhenThereIsNoPassword) {
  struct TCase {
    std::string TaxRate;  // empty: null
    double Expected;
  };
  for (const TCase& c : {TCase{"7.25", 7.25}, TCase{"", 0}}) {
    // This environment and data folder replace the fixture's for one pass, so each case has a user
    // table with a single row.
    TAppEnvironment environment;
    TAppDataFolder data;
    TIniFile(environment.Home().string() + "/belvane.ini").WriteString("General", "Data", data.Directory());
    data.AddRow("user", c.TaxRate.empty() ? TAppDataFolder::TFieldValues{{"UserID", "Seller01"}}
                                          : TAppDataFolder::TFieldValues{{"UserID", "Seller01"}, {"TaxRate", c.TaxRate}});
    // Declared after the environment and the data folder, so it is destroyed before them at the
    // end of the pass.
    TStartResult started = Start();
    ASSERT_NE(started.MainWindow(), nullptr) << c.TaxRate;
    EXPECT_DOUBLE_EQ(started.MainWindow()->Context().UserTaxRate(), c.Expected) << c.TaxRate;
  }
  EXPECT_TRUE(Prompts.Seen().empty());
}

TEST_F(ProgramStartTest, APasswordInAnotherLetterCaseIsRefusedAndThePromptStays) {
  AddSeller("5", "Secret");
  // Runs while the prompt is open. The wrong entry must bring up the error box and leave the
  // prompt unaccepted; the two prompts seen by then are the password prompt and that box. The
  // right entry then ends the same prompt.
  Prompts.ExpectModal<TfrmPassword>([this](TfrmPassword& prompt) {
    TypeAndPressOK(prompt, "secret");
    EXPECT_NE(prompt.result(), QDialog::Accepted);
    EXPECT_EQ(Prompts.Seen().size(), 2u);
    TypeAndPressOK(prompt, "Secret");
    return prompt.result();
  });
  // Queued after the password prompt because the box appears while that prompt is already open.
  Prompts.ExpectBox("Incorrect Password", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  TStartResult started = Start();
  EXPECT_FALSE(started.ExitCode());
  ASSERT_NE(started.MainWindow(), nullptr);
  EXPECT_TRUE(started.MainWindow()->isVisible());
  EXPECT_DOUBLE_EQ(started.MainWindow()->Context().UserTaxRate(), 5);
}

TEST_F(ProgramStartTest, APasswordPromptNotEndedWithOKEndsTheProgramWithNoWindow) {
  AddSeller("5", "Secret");
  Prompts.ExpectModal<TfrmPassword>([](TfrmPassword& prompt) {
    QTest::mouseClick(prompt.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    return prompt.result();
  });
  TStartResult started = Start();
  EXPECT_EQ(started.ExitCode(), 0);
  EXPECT_EQ(started.MainWindow(), nullptr);
  EXPECT_FALSE(AnyMainWindow());
  EXPECT_EQ(Counts.Created, 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

#include "app/reportkit/ExportFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "ExportedFile.h"
#include "app/reportkit/ReportError.h"
#include "ForkedChild.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Contents;
using testing::WriteFile;

const QByteArray kOldReport = "the report exported last week\n";

QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
    return "no error";
  } catch (const EReportError& e) {
    return e.what();
  }
}

TEST(ExportFileTest, ACommittedFileReplacesTheOldOneUnderTheNameAsTyped) {
  testing::TempDir dir;
  // No extension is added to a name typed without one.
  const QString target = QString::fromStdString(dir.File("invoice"));
  WriteFile(target, kOldReport);
  {
    TExportFile file(target);
    file.Write("new ");
    file.Device().write("report");
    file.Commit();
  }
  EXPECT_EQ(Contents(target), "new report");
  EXPECT_EQ(FolderEntries(QString::fromStdString(dir.Path().string())), QStringList{"invoice"});
}

TEST(ExportFileTest, AnExportThatStopsHalfwayLeavesTheOldFileAndNoTemporaryFile) {
  testing::TempDir dir;
  const QString target = QString::fromStdString(dir.File("list.csv"));
  WriteFile(target, kOldReport);
  try {
    TExportFile file(target);
    file.Write("Name,Address\r\n");
    throw EReportError("the writer gave up");
  } catch (const EReportError&) {
  }
  EXPECT_EQ(Contents(target), kOldReport);
  EXPECT_EQ(FolderEntries(QString::fromStdString(dir.Path().string())), QStringList{"list.csv"});
}

TEST(ExportFileTest, AReadOnlyFolderRaisesWithTheNameAndReasonAndKeepsTheOldFile) {
  testing::TempDir dir;
  // A user other than root, who may write anywhere: the child drops to
  // "nobody", who must be able to reach the folder to be refused in it.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::filesystem::path folder = dir.Path() / "readonly";
  std::filesystem::create_directory(folder);
  const QString target = QString::fromStdString((folder / "invoice.pdf").string());
  WriteFile(target, kOldReport);
  // The user's own file, writable, in a folder the user may not write to.
  ASSERT_EQ(::chmod(target.toLocal8Bit().constData(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

  auto [message, status] = testing::RunInChild([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return std::string("cannot drop root");
    return ErrorOf([&] {
      TExportFile file(target);
      file.Write("%PDF-1.4");
      file.Commit();
    });
  });
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(message, "Cannot create file \"" + target.toStdString() + "\": Permission denied");
  EXPECT_EQ(Contents(target), kOldReport);
  EXPECT_EQ(FolderEntries(QString::fromStdString(folder.string())), QStringList{"invoice.pdf"});
}

TEST(ExportFileTest, ADiskThatFillsMidwayRaisesAndKeepsTheOldFile) {
  // The child may write 8 KiB per file: a file size limit fails writes past
  // it as a full disk would, without filling one. A small file stays in
  // the device's buffer until the commit, where its failed flush must be
  // caught as well as a failed write on the way.
  for (const int size : {64 * 1024, 11040}) {
    SCOPED_TRACE(size);
    testing::TempDir dir;
    const QString target = QString::fromStdString(dir.File("report.xls"));
    WriteFile(target, kOldReport);
    auto [message, status] = testing::RunInChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{8192, 8192};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("cannot limit the file size");
      return ErrorOf([&] {
        TExportFile file(target);
        for (int written = 0; written < size; written += 1024) file.Write(QByteArray(std::min(1024, size - written), 'x'));
        file.Commit();
      });
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(message, "Cannot write file \"" + target.toStdString() + "\": File too large");
    EXPECT_EQ(Contents(target), kOldReport);
    EXPECT_EQ(FolderEntries(QString::fromStdString(dir.Path().string())), QStringList{"report.xls"});
  }
}

TEST(ExportFileTest, AFolderThatDoesNotExistRaisesWithTheName) {
  testing::TempDir dir;
  const QString target = QString::fromStdString(dir.File("missing/report.htm"));
  EXPECT_EQ(ErrorOf([&] { TExportFile file(target); }),
            "Cannot create file \"" + target.toStdString() + "\": No such file or directory");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

// What every file export shares, for each format: the name is used as typed,
// and a target that cannot be written, at the start or halfway, raises
// naming the file and leaves the file that was there as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <csignal>
#include <filesystem>

#include "ForkedChild.h"
#include "PageFixtures.h"
#include "app/reportkit/ExportFormats.h"
#include "app/reportkit/ReportError.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::FileBytes;
using testing::TempDir;

const std::string kOldExport = "last week's export\n";

struct TFormatCase {
  TExportFormat Format;
  const char* Name;
  // How the file written from the fixture pages begins.
  std::string Start;
  // Files written beside the first, by the name's ending: a metafile holds
  // one page, so the fixture's second page has a file of its own.
  std::vector<std::string> PageFileEndings = {};
};

const TFormatCase kFormats[] = {
    {TExportFormat::Xml, "XML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report title=\"Fixture Report\">"},
    // A compound file begins with its signature.
    {TExportFormat::Excel, "Excel", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"},
    {TExportFormat::Html, "HTML", "<!DOCTYPE html>\n"},
    // A placeable metafile begins with its key.
    {TExportFormat::Wmf, "WMF", "\xD7\xCD\xC6\x9A", {"-2"}},
    {TExportFormat::Csv, "CSV", "\xEF\xBB\xBF" "Customer List\r\nName,Address,Balance\r\n"},
    // The title sits half an inch down: three empty lines, five blank columns.
    {TExportFormat::Text, "text", "\n\n\n     Customer List\n"},
    {TExportFormat::Rtf, "RTF", "{\\rtf1\\ansi\\ansicpg1252\\deff0"},
};

void WriteOld(const std::filesystem::path& path) {
  std::ofstream(path, std::ios::binary) << kOldExport;
}

std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ErrorOfExport(TExportFormat format, const TReportPages& pages, const std::filesystem::path& target) {
  try {
    MakeExporter(format)->Export(pages, QString::fromStdString(target.string()));
    return "no error";
  } catch (const EReportError& e) {
    return e.what();
  }
}

class ExportTargetTest : public ::testing::Test {
 protected:
  TTextMeasure FMeasure;
  TReportPages FPages = testing::TwoLetterPages(FMeasure);
};

TEST_F(ExportTargetTest, ANameWithoutExtensionIsWrittenAsTyped) {
  for (const TFormatCase& c : kFormats) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    // A dot in the folder's name is no extension of the file's either.
    const std::filesystem::path folder = dir.Path() / "reports.2026";
    std::filesystem::create_directory(folder);
    WriteOld(folder / "customers");
    MakeExporter(c.Format)->Export(FPages, QString::fromStdString((folder / "customers").string()));
    std::vector<std::string> written{"customers"};
    for (const std::string& ending : c.PageFileEndings) written.push_back("customers" + ending);
    EXPECT_EQ(Entries(folder), written);
    EXPECT_EQ(FileBytes(folder / "customers").substr(0, c.Start.size()), c.Start);
  }
}

TEST_F(ExportTargetTest, AReadOnlyFolderRaisesWithTheNameAndKeepsTheOldFile) {
  for (const TFormatCase& c : kFormats) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    // The child drops to "nobody", who must reach the folder to be refused in it.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::filesystem::path folder = dir.Path() / "readonly";
    std::filesystem::create_directory(folder);
    const std::filesystem::path target = folder / "report.out";
    WriteOld(target);
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    auto [message, status] = testing::RunInChild([&] {
      if (!testing::DropRoot()) return std::string("cannot drop root");
      return ErrorOfExport(c.Format, FPages, target);
    });
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(message, "Cannot create file \"" + target.string() + "\": Permission denied");
    EXPECT_EQ(FileBytes(target), kOldExport);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"report.out"});
  }
}

TEST_F(ExportTargetTest, ADiskThatFillsHalfwayRaisesWithTheNameAndKeepsTheOldFile) {
  for (const TFormatCase& c : kFormats) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::filesystem::path target = dir.Path() / "report.out";
    WriteOld(target);

    // Files of the child may grow to 100 bytes, less than any of the exports:
    // writes past that fail as on a full disk.
    auto [message, status] = testing::RunInChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{100, 100};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("cannot limit the file size");
      return ErrorOfExport(c.Format, FPages, target);
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(message, "Cannot write file \"" + target.string() + "\": File too large");
    EXPECT_EQ(FileBytes(target), kOldExport);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"report.out"});
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

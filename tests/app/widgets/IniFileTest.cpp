/*
 * Checks reading and writing of INI settings against real files in a temporary folder. Each read
 * looks at the file as it is at that moment, and gives the caller's default when the file, section
 * or key is missing. A write reads the existing lines, changes or adds its keys and puts the
 * result in place through a temporary file beside the target. The tests therefore compare whole
 * file contents and count the folder's entries, to show that failures leave the old text whole and
 * no temporary file behind.
 */
#include "app/widgets/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;

// Reads in binary, so a carriage return left in the file would show up in a comparison.
std::string ReadAll(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteAll(const std::string& name, const std::string& content) {
  std::ofstream(name, std::ios::binary) << content;
}

// Masks off the file type bits, leaving the permission and set-id bits to compare with values such
// as 0600.
mode_t ModeOf(const std::string& name) {
  struct stat status {};
  EXPECT_EQ(::stat(name.c_str(), &status), 0) << name;
  return status.st_mode & 07777;
}

// Counts directory entries, which exposes a temporary file that a write left behind.
std::size_t FilesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(IniFile, AMissingFileGivesEveryDefaultAndIsNotCreated) {
  TempDir folder;
  const TIniFile ini(folder.File("belvane.ini"));
  EXPECT_EQ(ini.ReadString("General", "Data", "none"), "none");
  EXPECT_EQ(ini.ReadInteger("Customer", "Record", 1), 1);
  EXPECT_TRUE(ini.ReadBool("General", "Prompt", true));
  EXPECT_EQ(ini.ReadFloat("Invoice", "Top", 0.5), 0.5);
  EXPECT_FALSE(std::filesystem::exists(folder.File("belvane.ini")));
}

TEST(IniFile, ReadsNamesWithoutCaseValuesTrimmedAndTheFirstOccurrence) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  WriteAll(name,
           "; a comment=with an equals sign\r\n"
           "Orphan=before any section\r\n"
           "[General]\r\n"
           "  Data =  /srv/shop/data  \r\n"
           "Prompt=1\r\n"
           "Empty=\r\n"
           "data=/second/occurrence\r\n"
           "[ Invoice ]\n"
           "Top=0.75\n"
           "Left=12\n"
           "Bad=12x\n"
           "[general]\n"
           "Backup=/in/the/second/general\n");
  const TIniFile ini(name);
  struct TCase {
    const char* Section;
    const char* Key;
    std::string Expected;
  };
  // Data appears twice in the section and the first line wins, but a second [general] section
  // still adds the keys the first one lacks, such as Backup. An empty value counts as present and
  // gives "" rather than the default. Comment lines and lines before the first header cannot be
  // reached under any of these names.
  for (const TCase& c : {TCase{"General", "Data", "/srv/shop/data"}, TCase{"GENERAL", "data", "/srv/shop/data"},
                         TCase{"General", "Empty", ""}, TCase{"Invoice", "top", "0.75"},
                         TCase{"General", "Backup", "/in/the/second/general"},
                         TCase{"General", "; a comment", "missing"}, TCase{"", "Orphan", "missing"},
                         TCase{"Invoice", "Data", "missing"}}) {
    EXPECT_EQ(ini.ReadString(c.Section, c.Key, "missing"), c.Expected) << c.Section << "/" << c.Key;
  }
  EXPECT_TRUE(ini.ReadBool("General", "Prompt", false));
  EXPECT_EQ(ini.ReadInteger("Invoice", "Left", 0), 12);
  // A number must fill the whole value: 12x gives the default 7, not 12.
  EXPECT_EQ(ini.ReadInteger("Invoice", "Bad", 7), 7);
  // The same empty value that reads as a present string is no number, so the default applies.
  EXPECT_EQ(ini.ReadInteger("General", "Empty", 7), 7);
  EXPECT_EQ(ini.ReadFloat("Invoice", "Top", 0), 0.75);
}

TEST(IniFile, ReadsBooleansAsIntegers) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  WriteAll(name, "[B]\nOne=1\nZero=0\nTwo=2\nMinus=-1\nWord=true\nEmpty=\n");
  const TIniFile ini(name);
  struct TCase {
    const char* Key;
    bool Default;
    bool Expected;
  };
  // Every nonzero integer is true, including -1. The word true is not an integer, so it gives the
  // default, which is why it is tried with both defaults.
  for (const TCase& c : {TCase{"One", false, true}, TCase{"Zero", true, false}, TCase{"Two", false, true},
                         TCase{"Minus", false, true}, TCase{"Word", false, false}, TCase{"Word", true, true},
                         TCase{"Empty", true, true}, TCase{"Missing", false, false}}) {
    EXPECT_EQ(ini.ReadBool("B", c.Key, c.Default), c.Expected) << c.Key << " default " << c.Default;
  }
}

TEST(IniFile, SeesAChangeMadeBetweenTwoReads) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  // Made before the file exists and kept through both writes, so content cached at construction or
  // at the first read would fail the test.
  const TIniFile ini(name);
  WriteAll(name, "[General]\nPrompt=0\n");
  EXPECT_FALSE(ini.ReadBool("General", "Prompt", true));
  WriteAll(name, "[General]\nPrompt=1\n");
  EXPECT_TRUE(ini.ReadBool("General", "Prompt", false));
}

TEST(IniFile, AWriteChangesOnlyItsKeyAndKeepsEveryOtherLine) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  WriteAll(name,
           "; kept comment\r\n"
           "[General]\r\n"
           "Data=/srv/shop/data\r\n"
           "prompt = 0\r\n"
           "\r\n"
           "[Email]\r\n"
           "Host=mail.example.com\r\n");
  TIniFile ini(name);
  // The key's line is replaced where it stands and takes the caller's spelling, so "prompt = 0"
  // becomes "Prompt=1". The section header keeps its own.
  ini.WriteBool("GENERAL", "Prompt", true);
  // A new key goes after the section's last filled line, ahead of the blank line that separates it
  // from [Email].
  ini.WriteString("General", "Backup", "/srv/backups/");
  // A section that does not exist yet is appended at the end of the file.
  ini.WriteInteger("Customer", "Record", 42);
  ini.WriteFloat("Invoice", "Top", 0.1);
  EXPECT_EQ(ReadAll(name),
            "; kept comment\n"
            "[General]\n"
            "Data=/srv/shop/data\n"
            "Prompt=1\n"
            "Backup=/srv/backups/\n"
            "\n"
            "[Email]\n"
            "Host=mail.example.com\n"
            "[Customer]\n"
            "Record=42\n"
            "[Invoice]\n"
            "Top=0.1\n");
  EXPECT_EQ(ini.ReadFloat("Invoice", "Top", 0), 0.1);
  EXPECT_EQ(ini.ReadInteger("Customer", "Record", 0), 42);
  EXPECT_EQ(FilesIn(folder.Path()), 1u);
}

TEST(IniFile, ABatchWritesAllItsKeysInOneSectionAndKeepsEveryOtherLine) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  WriteAll(name,
           "; kept comment\r\n"
           "[gridInvoice]\r\n"
           "column2 = InvoiceDate,90,1\r\n"
           "Other=kept\r\n"
           "\r\n"
           "[Email]\r\n"
           "Column1=not this section\r\n");
  TIniFile ini(name);
  // Column2 is replaced in place, while Column1 and Column3 are new and follow Other in the order
  // given. The Column1 under [Email] must not be taken for a match.
  ini.WriteStrings("GRIDINVOICE", {{"Column1", "InvoiceID,24,1"}, {"Column2", "InvoiceNo,80,0"}, {"Column3", ""}});
  EXPECT_EQ(ReadAll(name),
            "; kept comment\n"
            "[gridInvoice]\n"
            "Column2=InvoiceNo,80,0\n"
            "Other=kept\n"
            "Column1=InvoiceID,24,1\n"
            "Column3=\n"
            "\n"
            "[Email]\n"
            "Column1=not this section\n");
  // A section not there yet is added once, with all its keys.
  ini.WriteStrings("gridProduct", {{"Column1", "ProductNo,80,1"}, {"Column2", "Product,200,1"}});
  EXPECT_EQ(ini.ReadString("gridProduct", "Column2", "-"), "Product,200,1");
  const std::string added = "[gridProduct]\nColumn1=ProductNo,80,1\nColumn2=Product,200,1\n";
  const std::string content = ReadAll(name);
  // Stops the test here if the content is too short, because the unsigned subtraction below would
  // wrap around.
  ASSERT_GT(content.size(), added.size());
  EXPECT_EQ(content.substr(content.size() - added.size()), added);
  EXPECT_EQ(FilesIn(folder.Path()), 1u);
}

TEST(IniFile, ABatchWithARefusedKeyWritesNoneAndAnEmptyOneTouchesNothing) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  TIniFile ini(name);
  ini.WriteStrings("gridInvoice", {});
  EXPECT_FALSE(std::filesystem::exists(name));
  WriteAll(name, "[gridInvoice]\nColumn1=InvoiceID,24,1\n");
  // The first key is valid and would change the file by itself. The names are checked before
  // anything is written, so the bad second key keeps the first from being stored too.
  EXPECT_THROW(ini.WriteStrings("gridInvoice", {{"Column1", "InvoiceNo,80,1"}, {"Col=2", "x"}}), EIniFileError);
  EXPECT_EQ(ReadAll(name), "[gridInvoice]\nColumn1=InvoiceID,24,1\n");
}

TEST(IniFile, WritesFloatsWithAPointAndTheShortestExactDigits) {
  TempDir folder;
  TIniFile ini(folder.File("belvane.ini"));
  struct TCase {
    double Value;
    const char* Text;
  };
  // The text is the shortest that reads back as the same double: 1.0 / 3 needs sixteen digits,
  // while 100 gets neither a point nor zeros.
  for (const TCase& c : {TCase{7.25, "7.25"}, TCase{-0.5, "-0.5"}, TCase{100, "100"}, TCase{1.0 / 3, "0.3333333333333333"}}) {
    ini.WriteFloat("Tax", "Rate", c.Value);
    EXPECT_EQ(ini.ReadString("Tax", "Rate", ""), c.Text);
    EXPECT_EQ(ini.ReadFloat("Tax", "Rate", 0), c.Value);
  }
}

TEST(IniFile, ANewFileIsPrivateAndAnExistingOneKeepsItsMode) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  // The umask belongs to the whole process, so it is put back right after the write.
  const mode_t before = ::umask(0);  // even a permissive umask must not widen a new file
  TIniFile(name).WriteString("Email", "Password", "secret");
  ::umask(before);
  EXPECT_EQ(ModeOf(name), 0600u);

  const std::string shared = folder.File("FORM.INI");
  WriteAll(shared, "[Main Form]\nLeft=1\n");
  ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
  // Here the mode is taken over from the existing file; the 0600 of a new file would lock out
  // others who could read it before.
  TIniFile(shared).WriteInteger("Main Form", "Left", 2);
  EXPECT_EQ(ModeOf(shared), 0644u);
}

TEST(IniFile, AFailedWriteRaisesAndLeavesTheFileWhole) {
  // Root passes permission checks, so the write would succeed and the test would fail for no fault
  // of the code.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  const std::string content = "[General]\nPrompt=0\n";
  WriteAll(name, content);
  // The file itself stays writable; only creating entries in the folder is barred. The write fails
  // because it needs a new file there.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0500), 0);
  TIniFile ini(name);
  try {
    ini.WriteBool("General", "Prompt", true);
    ADD_FAILURE() << "the write into a read-only folder succeeded";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write the settings file \"" + name + "\": Permission denied");
  }
  // Access is restored before the content is read and the folder's entries are counted, and so
  // that the folder can be cleaned up.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0700), 0);
  EXPECT_EQ(ReadAll(name), content);
  EXPECT_EQ(FilesIn(folder.Path()), 1u);
}

TEST(IniFile, AnUnreadableFileRaisesRatherThanGivingDefaults) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  WriteAll(name, "[General]\nPrompt=1\n");
  // Writable but not readable, so the failure comes from the read alone. Unlike a missing file, it
  // must not pass for an empty one.
  ASSERT_EQ(::chmod(name.c_str(), 0200), 0);
  const TIniFile ini(name);
  EXPECT_THROW(ini.ReadBool("General", "Prompt", false), EIniFileError);
  // A write must not replace a file it could not read with one key.
  TIniFile writer(name);
  EXPECT_THROW(writer.WriteInteger("Customer", "Record", 3), EIniFileError);
  ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
  EXPECT_EQ(ReadAll(name), "[General]\nPrompt=1\n");
}

TEST(IniFile, GivesUpAfterABoundedHuntForATemporaryName) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  const std::string content = "[General]\nPrompt=0\n";
  WriteAll(name, content);
  // Takes all the names the write tries: the target's name, then .tmp, the process id, a dash and
  // a number from 0 to 99.
  for (int attempt = 0; attempt < 100; ++attempt)
    WriteAll(name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt), "taken");
  TIniFile ini(name);
  try {
    ini.WriteBool("General", "Prompt", true);
    ADD_FAILURE() << "the write found a name that was taken";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write the settings file \"" + name + "\": File exists");
  }
  EXPECT_EQ(ReadAll(name), content);
  // The hundred taken names and the settings file itself; none was removed or overwritten.
  EXPECT_EQ(FilesIn(folder.Path()), 101u);
}

TEST(IniFile, AFileThatIsNoFileRaisesOnReadAndWrite) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  std::filesystem::create_directory(name);
  // This path runs through a plain file as if it were a folder. Nothing can exist there, yet it
  // must raise and not count as a missing file that gives defaults.
  const std::string below = folder.File("plain") + "/belvane.ini";
  WriteAll(folder.File("plain"), "a file, not a folder");
  for (const std::string& file : {name, below}) {
    TIniFile ini(file);
    EXPECT_THROW(ini.ReadString("General", "Data", ""), EIniFileError) << file;
    EXPECT_THROW(ini.WriteString("General", "Data", "/srv"), EIniFileError) << file;
  }
  EXPECT_TRUE(std::filesystem::is_directory(name));
}

TEST(IniFile, RefusesWhatWouldBreakTheFilesLines) {
  TempDir folder;
  const std::string name = folder.File("belvane.ini");
  TIniFile ini(name);
  struct TCase {
    const char* Section;
    const char* Key;
    const char* Value;
  };
  // Each case would read back as something else. The line breaks in the value would start a
  // section [Other], the key Da=ta would split at its first equals sign into Da with the value
  // ta=x, and the bracket would close the section name early.
  for (const TCase& c : {TCase{"General", "Data", "/a\n[Other]\nKey=injected"}, TCase{"General", "Da=ta", "x"},
                         TCase{"Gen]eral", "Data", "x"}, TCase{"Gen\r\neral", "Data", "x"},
                         TCase{"General", "", "x"}}) {
    EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), EIniFileError) << c.Section << "/" << c.Key;
  }
  // The refusal comes before the file is touched, so not even an empty one is created.
  EXPECT_FALSE(std::filesystem::exists(name));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

/*
 * Hands a message to a Python script as a file and turns the tab-separated lines it prints into a
 * TPythonView. The first field of a line names the record and the next holds its value in hex, so
 * tabs and breaks inside a value cannot split a line.
 */
#include "PythonReader.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ChildProcess.h"
#include "SmtpTestServer.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {

// Takes two digits at a time, so "0d0a" gives CRLF; an odd last digit is ignored, and stoi throws
// on a pair that does not start as a number.
std::string Unhexed(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Empty fields between tabs are kept, but a tab at the very end adds none: "a\t" gives one field,
// "a\t\tb" three.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

}  // namespace

TPythonView ReadWithPython(const std::string& messageBytes) {
  TempDir folder;
  const std::string file = folder.File("message.eml");
  // The unnamed stream closes at the end of this statement, so the file is complete before Python
  // opens it. Binary mode keeps the bytes as they are.
  std::ofstream(file, std::ios::binary) << messageBytes;
  const auto result = RunCommand({"/usr/bin/python3", MailTestScript("read_message.py"), file});
  if (result.ExitCode != 0) throw std::runtime_error("Python could not read the message");
  TPythonView view;
  std::istringstream lines(result.Output);
  for (std::string line; std::getline(lines, line);) {
    const auto fields = Fields(line);
    if (fields.size() < 2) continue;
    const std::string& name = fields[0];
    const std::string value = Unhexed(fields[1]);
    if (name == "subject") view.Subject = value;
    if (name == "from") view.From.push_back(value);
    if (name == "to") view.To.push_back(value);
    if (name == "cc") view.Cc.push_back(value);
    if (name == "bcc") view.Bcc.push_back(value);
    // The name is in hex but the count is plain decimal.
    if (name == "header-count" && fields.size() == 3) view.HeaderCounts[value] = std::stoi(fields[2]);
    if (name == "text") {
      view.HasText = true;
      view.Text = value;
    }
    if (name == "attachment" && fields.size() == 4) {
      view.Attachments.push_back({value, Unhexed(fields[2]), Unhexed(fields[3])});
    }
    // This number did come in hex, as digits: "30" is "0".
    if (name == "defects") view.Defects = std::stoi(value);
  }
  return view;
}

}  // namespace belvane::testing

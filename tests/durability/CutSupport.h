// What the tests that cut a request short share: a child process whose
// engine starts after the fork, the folder's files as bytes (to put the
// table back before each cut and to see what a cut left), and the shop
// table in the older format of version 5 for the upgrade.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace tarn::durability {

// What a child process reports: its exit status and what it wrote.
struct TChildResult {
  int Status = -1;
  std::string Output;
};

// Runs body in a process of its own, whose engine starts after the fork;
// body writes its findings to the string and returns the exit status. An
// exception body lets out ends it with status 2, its text in the output.
TChildResult RunChild(const std::function<int(std::string&)>& body);

// Each line two blanks in.
std::string Indented(const std::string& text);

// Every file of the folder, by name.
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder);

// Empties the folder (made when missing) and writes files into it.
void PutFolderFiles(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

// The shop table's records in the format of version 5, with the fields,
// indexes and values of records 1 .. records in their first generation.
void WriteLegacyShopTable(const std::filesystem::path& folder, std::int32_t records);

}  // namespace tarn::durability

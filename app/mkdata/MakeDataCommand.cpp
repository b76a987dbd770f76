/*
 * Turns the command line into one call of TDataFolderMaker::Make and the result into text.
 * ParseArguments runs first and touches no file; a refused argument ends with its reason, the
 * usage line and status 1. The steps after that share one try block, so a std::exception from the
 * name conversion, the making or the report becomes a message and the same status.
 */
#include "app/mkdata/MakeDataCommand.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <QString>

#include "app/records/tables/DataFolderMaker.h"
#include "app/shell/RecordId.h"
#include "app/widgets/Win1252Text.h"

namespace belvane {

namespace {

constexpr const char* kUsage = "usage: belvane-mkdata FOLDER [--seller NAME]";

struct TArguments {
  std::string Folder;
  std::optional<std::string> Seller;
};

// The reason the arguments are outside the usage; empty when they are not.
std::string ParseArguments(const std::vector<std::string>& arguments, TArguments& parsed) {
  bool folderGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--seller") {
      if (parsed.Seller) return "--seller is given twice";
      // The word after --seller is the name whatever it looks like: "--seller -x" names the seller
      // "-x".
      if (i + 1 == arguments.size() || arguments[i + 1].empty()) return "--seller needs a name";
      parsed.Seller = arguments[++i];
    } else if (argument.rfind("-", 0) == 0) {
      // A leading dash always means an option, so a folder called "-data" has to be given as
      // "./-data".
      return "unknown option " + argument;
    } else if (folderGiven) {
      return "more than one folder: " + parsed.Folder + ", " + argument;
    } else {
      parsed.Folder = argument;
      folderGiven = true;
    }
  }
  // An empty argument counts as a folder above: alone it ends here as no folder, and followed by
  // "data" it is refused as a second one.
  return folderGiven && !parsed.Folder.empty() ? std::string() : "no folder given";
}

void ReportResult(const TMakeResult& result, std::ostream& out, std::ostream& err) {
  for (const std::string& table : result.CreatedTables) out << "Created table " << table << '\n';
  if (!result.AddedReportNames.empty())
    out << "Added " << result.AddedReportNames.size() << " report names\n";
  if (result.SellerAdded) out << "Added the seller\n";
  for (const std::string& table : result.OtherShapeTables)
    err << "Left table " << table << " alone: its fields or indexes differ from the program's\n";
}

}  // namespace

int RunMakeData(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                const TClock& clock) {
  TArguments parsed;
  if (const std::string reason = ParseArguments(arguments, parsed); !reason.empty()) {
    err << "belvane-mkdata: " << reason << '\n' << kUsage << '\n';
    return 1;
  }
  try {
    std::optional<TSellerRow> seller;
    // Converted before anything is made, so a name the tables cannot hold
    // leaves the folder untouched.
    if (parsed.Seller) seller = TSellerRow{TRecordIdGenerator(clock).NewRecordID(),
                                           ToEngineText(QString::fromUtf8(*parsed.Seller))};
    // Relative folders start from the current directory: in /home, "a/../shop" becomes
    // "/home/shop".
    const TMakeResult result =
        TDataFolderMaker(std::filesystem::absolute(parsed.Folder).lexically_normal().string()).Make(seller);
    ReportResult(result, out, err);
  } catch (const std::exception& error) {
    out.flush();
    err << "belvane-mkdata: " << error.what() << '\n';
    return 1;
  }
  // Tables left alone for their shape do not change the status.
  return 0;
}

}  // namespace belvane

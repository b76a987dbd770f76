// belvane-mkdata FOLDER [--seller NAME]
//
// Gives a data folder the program's tables: creates the folder and each
// missing table, adds the missing report names, and with --seller, when the
// `user` table is empty, the seller's row under a new record identifier.
// Existing tables are never changed; one of another shape is named on the
// error stream and left alone. Exit status 0, or 1 with the reason on the
// error stream.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace belvane {

class TClock;

// Arguments: those after the program's name. Clock: stamps the seller's
// identifier.
int RunMakeData(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                const TClock& clock);

}  // namespace belvane

// A folder of the process's own under the temporary folder (TMPDIR, else
// /tmp): made by mkdtemp, so its name is new and its mode 0700, and removed
// with everything in it when this goes. A file written there cannot be read
// or replaced by another user meanwhile, and no file left from an earlier
// run can be taken for one written now.
#pragma once

#include <string>

namespace belvane {

class TPrivateTempFolder {
 public:
  // Raises EMailError naming the folder and the system's reason when it
  // cannot be made.
  TPrivateTempFolder();
  ~TPrivateTempFolder();
  TPrivateTempFolder(const TPrivateTempFolder&) = delete;
  TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;

  // The folder, ending with "/".
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace belvane

// A database directory that a source table or a result opened through the
// session: the session counts its users, so each holder closes it through
// the session again, exactly once.
#pragma once

#include <memory>

#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataSession.h"

namespace tarn {

struct TDirectoryCloser {
  void operator()(TDataDirectory* directory) const { directory->Session.CloseDataDirectory(directory); }
};

using TOpenDirectory = std::unique_ptr<TDataDirectory, TDirectoryCloser>;

}  // namespace tarn

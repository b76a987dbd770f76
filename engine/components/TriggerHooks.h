// The components a trigger or record-error event receives for the engine
// objects of one write: the session component of the engine session, the
// database component of the folder and the record of the cursor. Each is
// made on first need and hung on the engine object it faces, which owns
// it: it lives as long as that object and no longer.
#pragma once

namespace tarn {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TTarnDatabase;
class TTarnRecord;
class TTarnSession;

struct TTriggerWrappers {
  TTarnSession& Session;
  TTarnDatabase& Database;
  TTarnRecord& Record;
};

TTriggerWrappers GetTriggerWrappers(TDataSession& session, TDataDirectory& directory, TDataCursor& cursor);

}  // namespace tarn

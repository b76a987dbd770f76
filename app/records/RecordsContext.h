// What the record windows of one run share: the application's context
// (folders, settings, prompts, clock, record identifiers, the seller's tax
// rate), the program's database, the registry of open windows, the main
// window's record-position panel, the file the list grids keep their
// layouts in, and the customer window's commands supplied from above.
// Made once with the main window (or by a test fixture) and handed to every
// record window by reference; nothing of it is global.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "app/records/CustomerCommands.h"
#include "app/records/WindowRegistry.h"
#include "app/shell/AppContext.h"

namespace tarn {
class TTarnDatabase;
}

namespace belvane {

struct TRecordsContext {
  TRecordsContext(TAppContext& app, tarn::TTarnDatabase& db)
      : App(app), DB(db), GridsIni(app.AppDir() + "grids.ini") {}
  TRecordsContext(const TRecordsContext&) = delete;
  TRecordsContext& operator=(const TRecordsContext&) = delete;

  TAppContext& App;
  // "BelvaneDB", connected.
  tarn::TTarnDatabase& DB;
  TWindowRegistry Windows;
  // Shows " Record: 3 of 12 " in the main window's status bar; empty: shown
  // nowhere.
  std::function<void(const QString& text)> ShowRecordPosition;
  // The layout file of the category grid and the city, state and zip list
  // grids (section gridCategory), in the home folder.
  std::string GridsIni;
  TCustomerCommands Commands;
};

}  // namespace belvane

// What every window of one run shares: the folders, the settings file, the
// seller's tax rate, the next preview's zoom, the prompts, the clock and the
// record identifiers. Made once by main (or a test fixture) and handed to
// each window by reference; nothing of it is global.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/shell/Clock.h"
#include "app/shell/GeneralSettings.h"
#include "app/shell/PreviewWindows.h"
#include "app/shell/ProgramFolders.h"
#include "app/shell/RecordId.h"
#include "app/shell/UserPrompts.h"
#include "app/widgets/IniFile.h"

class QPrinter;

namespace belvane {

class TAppContext {
 public:
  TAppContext(TProgramFolders folders, TUserPrompts& prompts, const TClock& clock);
  ~TAppContext();
  TAppContext(const TAppContext&) = delete;
  TAppContext& operator=(const TAppContext&) = delete;

  // The home folder, ending in "/".
  const std::string& AppDir() const { return FFolders.AppDir; }
  const std::string& IniFileName() const { return FFolders.IniFileName; }
  // The database folder, ending in "/".
  const std::string& DataDir() const { return FFolders.DataDir; }

  // The settings file, and its General section typed.
  TIniFile Settings() const { return TIniFile(FFolders.IniFileName); }
  TGeneralSettings General() const { return TGeneralSettings(FFolders.IniFileName, FFolders.AppDir); }

  // The seller's tax rate in percent; 0 until read, and when the seller's
  // rate is empty.
  double UserTaxRate() const { return FUserTaxRate; }
  void SetUserTaxRate(double rate) { FUserTaxRate = rate; }

  // The zoom the next report preview opens with ("ZoomToFit" or "50").
  const std::string& PreviewZoom() const { return FPreviewZoom; }
  void SetPreviewZoom(std::string zoom) { FPreviewZoom = std::move(zoom); }

  TUserPrompts& Prompts() const { return FPrompts; }
  const TClock& Clock() const { return FClock; }

  // A new record identifier (see TRecordIdGenerator).
  std::string NewRecordID() { return FRecordIds.NewRecordID(); }

  // ---- Open report previews ----
  // Every open preview registers here, so the maintenance commands and the
  // exit can close them before database files are read or replaced.
  TPreviewWindows& Previews() { return FPreviews; }

  // ---- The printer ----
  // The one printer of the run, made when first asked for: the print
  // dialog's choices live in it from one print to the next.
  QPrinter& Printer();

 private:
  TProgramFolders FFolders;
  TUserPrompts& FPrompts;
  const TClock& FClock;
  TRecordIdGenerator FRecordIds;
  double FUserTaxRate = 0;
  std::string FPreviewZoom;
  TPreviewWindows FPreviews;
  std::unique_ptr<QPrinter> FPrinter;
};

}  // namespace belvane

// What the record windows' tests share: a home and runtime folder of the
// test's own, a data folder holding the rows of RecordsData.h, the scripted
// prompts behind the program's error box, a clock at 2024-01-15 10:00, the
// application's context with the seller's tax rate read, the program's
// database "BelvaneDB" opened as the program opens it, and the records
// context whose record-position panel is LastRecordPosition.
//
// Tests read outcomes back through fresh private datasets (Value, Count),
// never through a window's own datasets, so a post that never reached the
// table fails the test.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "app/records/RecordsContext.h"
#include "app/shell/AppContext.h"
#include "app/shell/ExceptionGuard.h"
#include "app/support/AppDataFolder.h"
#include "app/support/AppEnvironment.h"
#include "app/support/ManualClock.h"
#include "app/support/RecordsData.h"
#include "app/support/ScriptedPrompts.h"
#include "engine/base/FormatSettings.h"

namespace tarn {
class TTarnDatabase;
}

namespace belvane {
class TfrmCustomer;
}

namespace belvane::testing {

// The engine's format settings of the C locale (what the program takes
// from the test's locale at start) while it lives; the ones before after.
class TFormatsOfCLocale {
 public:
  TFormatsOfCLocale();
  ~TFormatsOfCLocale();
  TFormatsOfCLocale(const TFormatsOfCLocale&) = delete;
  TFormatsOfCLocale& operator=(const TFormatsOfCLocale&) = delete;

 private:
  tarn::TFormatSettings FBefore;
};

class RecordsFixture : public ::testing::Test {
 protected:
  explicit RecordsFixture(const TRecordsDataOptions& options = {});
  ~RecordsFixture() override;

  TAppContext& App() const { return *FApp; }
  tarn::TTarnDatabase& DB() const { return *FDB; }
  TRecordsContext& Records() const { return *FRecords; }
  std::string IniFileName() const { return FApp->IniFileName(); }

  // Field of the row of Table whose IdField is Id, as text ("" for null);
  // nothing when there is no such row.
  std::optional<std::string> Value(const std::string& table, const std::string& idField, const std::string& id,
                                   const std::string& field) const;
  // Rows of Table (those Filter accepts, when given).
  int Count(const std::string& table, const std::string& filter = "") const;
  // Adds an invoice line stored as the item dialog stores it: its total is
  // Quantity x Price - Discount.
  static void AddItemRow(const std::string& invoiceId, const std::string& itemId, const std::string& productId,
                         int quantity, double price, double discount);
  // A customer window of its own, standing on the customer and then the
  // invoice given (each only when not empty).
  std::unique_ptr<TfrmCustomer> OpenCustomerWindow(const std::string& customerId,
                                                   const std::string& invoiceId = "") const;

  // Declared in the order they must be made; freed the other way round.
  TAppEnvironment Env;
  TFormatsOfCLocale Formats;
  TAppDataFolder Data;
  TManualClock Clock;
  TScriptedPrompts Prompts;
  // The text the customer window last put in the record-position panel.
  QString LastRecordPosition;

 private:
  TExceptionGuard FGuard{Prompts};
  std::unique_ptr<TAppContext> FApp;
  std::unique_ptr<tarn::TTarnDatabase> FDB;
  std::unique_ptr<TRecordsContext> FRecords;
};

}  // namespace belvane::testing

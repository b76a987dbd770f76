/*
 * Builds the surroundings a record window needs and takes them down again around a test. The
 * constructor works in order of dependence: rows and clock first, then the application context,
 * the open database and the records context made from both. Value, Count and AddItemRow open a
 * private table for a single call, so they share no cursor with a window. The destructor frees the
 * contexts in reverse before it checks the prompts.
 */
#include "RecordsFixture.h"

#include <QLocale>

#include "app/records/PrivateData.h"
#include "app/records/frmCustomer.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/LocaleFormats.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {

TFormatsOfCLocale::TFormatsOfCLocale() : FBefore(tarn::GetFormatSettings()) {
  // GetFormatSettings answers a reference, so this assignment changes the engine's own settings;
  // FBefore had to be copied first.
  tarn::GetFormatSettings() = FormatsFromLocale(QLocale::c());
}

TFormatsOfCLocale::~TFormatsOfCLocale() { tarn::GetFormatSettings() = FBefore; }

RecordsFixture::RecordsFixture(const TRecordsDataOptions& options) {
  AddRecordsRows(Data, options);
  Clock.Set(2024, 1, 15, 10, 0, 0);
  const std::string home = Env.Home().string() + "/";
  FApp = std::make_unique<TAppContext>(TProgramFolders{home, home + "belvane.ini", Data.Directory()}, Prompts, Clock);
  // As the start-up reads it from the seller's row.
  FApp->SetUserTaxRate(rows::kSellerTaxRate);
  FDB = std::make_unique<tarn::TTarnDatabase>(nullptr);
  OpenBelvaneDatabase(*FDB, FApp->DataDir(), FApp->AppDir());
  FRecords = std::make_unique<TRecordsContext>(*FApp, *FDB);
  FRecords->ShowRecordPosition = [this](const QString& text) { LastRecordPosition = text; };
}

RecordsFixture::~RecordsFixture() {
  // FRecords was made from FApp and FDB and goes before both. The prompts are checked last, so
  // that a prompt raised during these two resets comes before the check.
  FRecords.reset();
  FDB.reset();
  Prompts.VerifyDone();
}

std::optional<std::string> RecordsFixture::Value(const std::string& table, const std::string& idField,
                                                 const std::string& id, const std::string& field) const {
  auto rows = PrivateTable(table);
  if (!LocateId(*rows, idField, id)) return std::nullopt;
  return rows->FieldByName(field)->GetAsString();
}

int RecordsFixture::Count(const std::string& table, const std::string& filter) const {
  return PrivateTable(table, "", filter)->GetRecordCount();
}

void RecordsFixture::AddItemRow(const std::string& invoiceId, const std::string& itemId, const std::string& productId,
                                int quantity, double price, double discount) {
  auto items = PrivateTable("item");
  items->Append();
  items->FieldByName("ItemID")->SetAsString(itemId);
  items->FieldByName("InvoiceID")->SetAsString(invoiceId);
  items->FieldByName("ProductID")->SetAsString(productId);
  items->FieldByName("ItemQuantity")->SetAsInteger(quantity);
  items->FieldByName("ItemPrice")->SetAsFloat(price);
  items->FieldByName("ItemDiscount")->SetAsFloat(discount);
  // Two at 10.00 less 1.00 store 19.00. The invoice row is not touched, so its total and balance
  // keep their old amounts.
  items->FieldByName("ItemTotal")->SetAsFloat(quantity * price - discount);
  items->Post();
}

std::unique_ptr<TfrmCustomer> RecordsFixture::OpenCustomerWindow(const std::string& customerId,
                                                                 const std::string& invoiceId) const {
  auto window = std::make_unique<TfrmCustomer>(Records());
  if (!customerId.empty()) {
    // EXPECT_TRUE records a failure but does not stop: with an unknown id the window is still
    // returned, and the test goes on.
    EXPECT_TRUE(LocateId(*window->qryCustomer, "CustomerID", customerId));
  }
  // With no customer given, the invoice is sought from wherever the new window stands.
  if (!invoiceId.empty()) {
    EXPECT_TRUE(LocateId(*window->qryInvoice, "InvoiceID", invoiceId));
  }
  return window;
}

}  // namespace belvane::testing

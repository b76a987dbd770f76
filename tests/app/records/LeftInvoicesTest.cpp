// A run of the program killed while its invoice window is open, after an
// item and a payment were posted through their dialogs (the rate typed and
// never left), on a new and on an existing invoice: what the kill leaves,
// looked at before anything mends it, and what the next start stores and
// shows. A copy still running keeps its open invoice to itself, and an
// invoice closed before the kill leaves nothing for a start to mend.
#include <gtest/gtest.h>

#include <QDate>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/records/PrivateData.h"
#include "app/records/RecordsProgram.h"
#include "app/shell/DatabaseSetup.h"
#include "app/shell/SqlLiteral.h"
#include "app/shell/ProgramStart.h"
#include "app/support/AppDataFolder.h"
#include "app/support/AppEnvironment.h"
#include "app/support/ManualClock.h"
#include "app/support/RecordsData.h"
#include "app/support/RecordsFixture.h"
#include "app/support/ScriptedPrompts.h"
#include "app/widgets/IniFile.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"
#include "support/TempDir.h"
#include "tests/app/shell/program/ProgramProcess.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;

constexpr int kLineTimeoutMs = 60'000;

// Money in 1/10,000 as text the way the stored double reads ("10.825").
double Stored(std::int64_t units) { return static_cast<double>(units) / 10000.0; }

// Value / By to the nearest whole number, halves to even.
std::int64_t DivideHalfEven(std::int64_t value, std::int64_t by) {
  std::int64_t quotient = value / by;
  const std::int64_t twice = 2 * (value % by);
  if (twice > by || (twice == by && quotient % 2 != 0)) ++quotient;
  return quotient;
}

// Cents shown of units, halves up (for amounts of 0 or more here and
// below).
std::int64_t CentsUp(std::int64_t units) {
  const std::int64_t floor = units >= 0 ? units / 100 : -((-units + 99) / 100);
  return units - floor * 100 >= 50 ? floor + 1 : floor;
}

QString Dollars(std::int64_t cents) {
  const std::int64_t magnitude = cents < 0 ? -cents : cents;
  return QString(cents < 0 ? "-$" : "$") + QString::number(magnitude / 100) + "." +
         QString::number(magnitude % 100).rightJustified(2, '0');
}

// What a run posted, as it printed it.
struct TPosted {
  std::string InvoiceId;
  int InvoiceNo = 0;
  double InvoiceDate = 0;
};

// One invoice as the tables hold it.
struct TLook {
  bool Stored = false;
  std::string CustomerId;
  int InvoiceNo = 0;
  double InvoiceDate = 0;
  std::optional<double> Tax;
  std::optional<double> Total, Payments, Balance;
  int Items = 0;
  int PaymentRows = 0;
  int OnHandB2 = 0;
};

class LeftInvoicesTest : public ::testing::Test {
 protected:
  LeftInvoicesTest() {
    AddRecordsRows(Data);
    TIniFile(AppDir() + "belvane.ini").WriteString("General", "Data", Data.Directory());
  }

  std::string AppDir() const { return Env.Home().string() + "/"; }

  // A run working an invoice (see the runner), in a runtime folder of its
  // own so that this process may start beside it; the line it printed once
  // the item and payment were posted.
  std::unique_ptr<TProgramProcess> Run(const std::string& how, TPosted& posted) {
    auto process = std::make_unique<TProgramProcess>(
        BELVANE_INVOICE_RUNNER,
        TProgramProcess::TVariables{{"BELVANE_INVOICE_RUNNER", how}, {"XDG_RUNTIME_DIR", FRunRuntime.Path().string()}});
    const std::optional<std::string> line = process->ReadLine(kLineTimeoutMs);
    EXPECT_TRUE(line && line->starts_with("posted ")) << line.value_or("<nothing>");
    std::istringstream words(line.value_or(""));
    std::string word;
    words >> word >> posted.InvoiceId >> posted.InvoiceNo >> posted.InvoiceDate;
    return process;
  }

  static void Kill(TProgramProcess& process) {
    process.Kill();
    process.Wait();
  }

  // The invoice and its lines as stored, read on a database of this
  // process's own that is closed again before it returns.
  TLook Look(const std::string& invoiceId) const {
    tarn::TTarnDatabase database(nullptr);
    OpenBelvaneDatabase(database, Data.Directory(), AppDir());
    TLook look;
    {
      auto invoices = PrivateTable("invoice");
      look.Stored = LocateId(*invoices, "InvoiceID", invoiceId);
      const auto money = [&](const char* name) -> std::optional<double> {
        const dataset::TField* field = invoices->FieldByName(name);
        if (field->GetIsNull()) return std::nullopt;
        return field->GetAsFloat();
      };
      if (look.Stored) {
        look.CustomerId = invoices->FieldByName("CustomerID")->GetAsString();
        look.InvoiceNo = invoices->FieldByName("InvoiceNo")->GetAsInteger();
        look.InvoiceDate = invoices->FieldByName("InvoiceDate")->GetAsDateTime();
        look.Tax = money("InvoiceTax");
        look.Total = money("InvoiceTotal");
        look.Payments = money("InvoicePayments");
        look.Balance = money("InvoiceBalance");
      }
      look.Items = Rows("item", invoiceId);
      look.PaymentRows = Rows("payment", invoiceId);
      auto products = PrivateTable("product");
      EXPECT_TRUE(LocateId(*products, "ProductID", rows::kProductB2));
      look.OnHandB2 = products->FieldByName("ProductOnHand")->GetAsInteger();
    }
    database.SetConnected(false);
    return look;
  }

  // The rows of Table naming InvoiceId, counted by walking them.
  static int Rows(const std::string& table, const std::string& invoiceId) {
    auto rows = PrivateTable(table, "", SqlEquals("InvoiceID", invoiceId));
    int count = 0;
    for (rows->First(); !rows->GetEof(); rows->Next()) ++count;
    return count;
  }

  // The marks in the data folder.
  std::vector<std::string> Marks() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Data.Path()))
      if (entry.path().extension() == ".mark") names.push_back(entry.path().filename().string());
    return names;
  }

  // The program started in this process, as its main starts it, until the
  // result is dropped.
  TStartResult Start(TRecordsProgram& records) {
    TStartOptions options;
    options.ProgramFolder = "/opt/belvane/";
    options.MainWindowParts = records.MainWindowParts();
    return StartBelvane(options, Prompts, Clock);
  }

  // Look is the invoice stored with Expected's fields and amounts.
  static void ExpectStored(const TLook& look, const TLook& expected) {
    ASSERT_TRUE(look.Stored);
    EXPECT_EQ(look.CustomerId, expected.CustomerId);
    EXPECT_EQ(look.InvoiceNo, expected.InvoiceNo);
    EXPECT_EQ(look.InvoiceDate, expected.InvoiceDate);
    for (const auto& [name, got, wanted] : {std::tuple{"tax", look.Tax, expected.Tax},
                                            std::tuple{"total", look.Total, expected.Total},
                                            std::tuple{"payments", look.Payments, expected.Payments},
                                            std::tuple{"balance", look.Balance, expected.Balance}})
      EXPECT_DOUBLE_EQ(got.value_or(-1), wanted.value_or(-2)) << name;
    EXPECT_EQ(look.Items, expected.Items);
    EXPECT_EQ(look.PaymentRows, expected.PaymentRows);
    EXPECT_EQ(look.OnHandB2, expected.OnHandB2);
  }

  static QString ShortDate(double serial) {
    return QDate(1899, 12, 30).addDays(static_cast<qint64>(serial)).toString("M/d/yyyy");
  }

  TAppEnvironment Env;
  TFormatsOfCLocale Formats;
  TAppDataFolder Data;
  TManualClock Clock;
  TScriptedPrompts Prompts;

 private:
  TempDir FRunRuntime;
};

constexpr char kStoredNow[] =
    "Belvane ended while an invoice was open, before it was stored. It is stored now with the items and payments "
    "entered for it:\n";

TEST_F(LeftInvoicesTest, AKilledRunsNewInvoiceIsStoredWithItsLinesAtTheNextStart) {
  TPosted posted;
  std::unique_ptr<TProgramProcess> run = Run(std::string("new ") + rows::kCustomerNoInvoices, posted);
  ASSERT_FALSE(posted.InvoiceId.empty());
  EXPECT_EQ(posted.InvoiceNo, 8);  // after 1, 2, 3, 5 and 7

  // While the run goes on, a start leaves its open invoice alone.
  {
    TRecordsProgram records;
    TStartResult started = Start(records);
    ASSERT_NE(started.MainWindow(), nullptr);
    Prompts.VerifyDone();
    EXPECT_TRUE(Prompts.Seen().empty());
  }
  EXPECT_FALSE(Look(posted.InvoiceId).Stored);
  EXPECT_EQ(Marks().size(), 1u);

  Kill(*run);
  // What the kill left: the item (its stock taken) and the payment under an
  // invoice never stored, and the mark.
  const TLook left = Look(posted.InvoiceId);
  EXPECT_FALSE(left.Stored);
  EXPECT_EQ(left.Items, 1);
  EXPECT_EQ(left.PaymentRows, 1);
  EXPECT_EQ(left.OnHandB2, 4);
  ASSERT_EQ(Marks().size(), 1u);

  // One B2 at 10.00, the rate typed 8.25 (tax on the amount before
  // discounts), one payment of 10.83.
  const std::int64_t items = 100000;
  const std::int64_t total = items + DivideHalfEven(items * 82500, 1000000);
  const std::int64_t paid = 108300;
  {
    TRecordsProgram records;
    Prompts.ExpectBox(QString(kStoredNow) + "Invoice No 8, " + ShortDate(posted.InvoiceDate) + ", Ivy Idle: Total " +
                          Dollars(CentsUp(total)) + ", Payments " + Dollars(CentsUp(paid)) + ", Balance " +
                          Dollars(CentsUp(total - paid)) + " (a new invoice, never stored before)",
                      TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
    TStartResult started = Start(records);
    ASSERT_NE(started.MainWindow(), nullptr);
    Prompts.VerifyDone();
  }
  ExpectStored(Look(posted.InvoiceId), {true, rows::kCustomerNoInvoices, 8, posted.InvoiceDate, 8.25, Stored(total),
                                        Stored(paid), Stored(total - paid), 1, 1, 4});
  EXPECT_TRUE(Marks().empty());

  // Mended once: the start after shows nothing.
  {
    TRecordsProgram records;
    TStartResult started = Start(records);
    Prompts.VerifyDone();
  }
  EXPECT_EQ(Prompts.Seen().size(), 1u);
}

TEST_F(LeftInvoicesTest, AKilledRunsExistingInvoiceGetsItsTotalsStoredAgain) {
  TPosted posted;
  std::unique_ptr<TProgramProcess> run =
      Run(std::string("edit ") + rows::kCustomerOBrien + " " + rows::kInvoiceOBrien7, posted);
  EXPECT_EQ(posted.InvoiceId, rows::kInvoiceOBrien7);
  Kill(*run);

  // The stored totals are those before the run: 10.00 at no tax, 2.00
  // paid; the lines are those after it.
  const TLook left = Look(rows::kInvoiceOBrien7);
  const double january10 = static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(2024, 1, 10)));
  ExpectStored(left, {true, rows::kCustomerOBrien, 7, january10, 0.0, 10.00, 2.00, 8.00, 2, 2, 4});
  EXPECT_EQ(Marks().size(), 1u);

  // Two B2 lines of 10.00 at the 8.25 typed; 2.00 and 10.83 paid.
  const std::int64_t items = 200000;
  const std::int64_t total = items + DivideHalfEven(items * 82500, 1000000);
  const std::int64_t paid = 20000 + 108300;
  {
    TRecordsProgram records;
    Prompts.ExpectBox(QString(kStoredNow) + "Invoice No 7, 1/10/2024, Pat O'Brien: Total " + Dollars(CentsUp(total)) +
                          ", Payments " + Dollars(CentsUp(paid)) + ", Balance " + Dollars(CentsUp(total - paid)),
                      TBoxIcon::Information, TBoxButtons::Ok, TBoxAnswer::Ok);
    TStartResult started = Start(records);
    ASSERT_NE(started.MainWindow(), nullptr);
    Prompts.VerifyDone();
  }
  ExpectStored(Look(rows::kInvoiceOBrien7), {true, rows::kCustomerOBrien, 7, january10, 8.25, Stored(total),
                                             Stored(paid), Stored(total - paid), 2, 2, 4});
  EXPECT_TRUE(Marks().empty());
  // The other invoices, marked by no run, keep what they were stored with.
  EXPECT_DOUBLE_EQ(Look(rows::kInvoiceOBrien1).Balance.value_or(-1), 4.99);
}

// Close stores the invoice and takes its mark away: the start after the
// kill finds nothing to mend, says nothing and rewrites nothing.
TEST_F(LeftInvoicesTest, AnInvoiceClosedBeforeTheKillLeavesNothingForTheNextStart) {
  TPosted posted;
  std::unique_ptr<TProgramProcess> run = Run(std::string("close ") + rows::kCustomerNoInvoices, posted);
  ASSERT_FALSE(posted.InvoiceId.empty());
  Kill(*run);

  // As in the new invoice above: one B2 at 10.00 at the 8.25 typed, 10.83
  // paid, the balance the window showed.
  const std::int64_t items = 100000;
  const std::int64_t total = items + DivideHalfEven(items * 82500, 1000000);
  const std::int64_t paid = 108300;
  const TLook closed{true, rows::kCustomerNoInvoices, 8, posted.InvoiceDate, 8.25, Stored(total),
                     Stored(paid), Stored(total - paid), 1, 1, 4};
  ExpectStored(Look(posted.InvoiceId), closed);
  EXPECT_TRUE(Marks().empty());

  {
    TRecordsProgram records;
    TStartResult started = Start(records);
    ASSERT_NE(started.MainWindow(), nullptr);
    Prompts.VerifyDone();
  }
  EXPECT_TRUE(Prompts.Seen().empty());
  ExpectStored(Look(posted.InvoiceId), closed);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

// A command's changes across tables commit together or not at all, also
// when a write fails in the middle of it (made to fail through the
// engine's trigger) and when the failing write is the post of a table that
// was open and editing before the transaction began.
#include "app/records/DatabaseTransaction.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

#include "app/records/PrivateData.h"
#include "app/shell/SqlLiteral.h"
#include "app/support/FailingWrites.h"
#include "app/support/RecordsFixture.h"
#include "dataset/ExceptionHook.h"
#include "dataset/Field.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class DatabaseTransactionTest : public RecordsFixture {
 protected:
  // A's stock lowered and a new payment added, as one command.
  void LowerStockAndAddPayment(const std::string& paymentId) {
    auto products = PrivateTable("product");
    ASSERT_TRUE(LocateId(*products, "ProductID", rows::kProductA1));
    products->Edit();
    products->FieldByName("ProductOnHand")->SetAsInteger(1);
    products->Post();
    auto payments = PrivateTable("payment");
    payments->Append();
    payments->FieldByName("PaymentID")->SetAsString(paymentId);
    payments->FieldByName("InvoiceID")->SetAsString(rows::kInvoiceOBrien1);
    payments->Post();
  }

  std::string OnHandOfA1() const { return *Value("product", "ProductID", rows::kProductA1, "ProductOnHand"); }
};

TEST_F(DatabaseTransactionTest, CommittedChangesStay) {
  {
    TDatabaseTransaction transaction(DB());
    LowerStockAndAddPayment("PAY00009");
    transaction.Commit();
  }
  EXPECT_FALSE(DB().InTransaction());
  EXPECT_EQ(OnHandOfA1(), "1");
  EXPECT_EQ(Count("payment", SqlEquals("PaymentID", "PAY00009")), 1);
}

TEST_F(DatabaseTransactionTest, AFailureBeforeCommitLeavesEveryRowAsItWas) {
  try {
    TDatabaseTransaction transaction(DB());
    LowerStockAndAddPayment("PAY00009");
    throw std::runtime_error("the command failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(DB().InTransaction());
  EXPECT_EQ(OnHandOfA1(), "3");
  EXPECT_EQ(Count("payment", SqlEquals("PaymentID", "PAY00009")), 0);
}

// The item dialog's case: its item table is open and inserting before the
// command starts; the stock changes and a statement's deletes run inside;
// then the item's post is refused by the engine.
TEST_F(DatabaseTransactionTest, AWriteRefusedMidwayRollsBackPostsAndStatements) {
  auto items = PrivateTable("item");
  items->Append();
  items->FieldByName("ItemID")->SetAsString("ITM00009");
  items->FieldByName("InvoiceID")->SetAsString(rows::kInvoiceOBrien1);
  items->FieldByName("ProductID")->SetAsString(rows::kProductA1);

  TFailingWrites failing("item", TWriteKind::Insert);
  try {
    TDatabaseTransaction transaction(DB());
    LowerStockAndAddPayment("PAY00009");
    DB().Execute(SqlText({"DELETE FROM PAYMENT", "WHERE InvoiceID = " + SqlQuoted(rows::kInvoiceOBrien2)}));
    EXPECT_EQ(Count("payment", SqlEquals("InvoiceID", rows::kInvoiceOBrien2)), 0) << "deleted inside";
    items->Post();
    FAIL() << "the item was posted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(TFailingWrites::kMessage), std::string::npos) << e.what();
  }
  EXPECT_EQ(failing.Seen(), 1);
  EXPECT_FALSE(DB().InTransaction());
  EXPECT_EQ(OnHandOfA1(), "3");
  EXPECT_EQ(Count("payment", SqlEquals("PaymentID", "PAY00009")), 0);
  EXPECT_EQ(Count("payment", SqlEquals("InvoiceID", rows::kInvoiceOBrien2)), 1) << "the statement's delete undone";
  EXPECT_EQ(Count("item", SqlEquals("ItemID", "ITM00009")), 0);
  // The item stays in insert state, so the user can correct it and retry.
  EXPECT_EQ(items->GetState(), dataset::TDataSetState::Insert);
  items->Cancel();
}

TEST_F(DatabaseTransactionTest, OnlyTheNthWriteFails) {
  TFailingWrites failing("PRODUCT", TWriteKind::Update, 2);
  auto products = PrivateTable("product");
  for (const char* id : {rows::kProductA1, rows::kProductB2}) {
    ASSERT_TRUE(LocateId(*products, "ProductID", id));
    products->Edit();
    products->FieldByName("ProductOnHand")->SetAsInteger(9);
    if (id == rows::kProductA1) {
      products->Post();
    } else {
      EXPECT_THROW(products->Post(), std::exception);
      products->Cancel();
    }
  }
  EXPECT_EQ(failing.Seen(), 2);
  EXPECT_EQ(OnHandOfA1(), "9");
  EXPECT_EQ(Value("product", "ProductID", rows::kProductB2, "ProductOnHand"), "5");
}

// A database whose rollback fails, as a lost connection would make it.
class TFailingRollbackDatabase : public tarn::TTarnDatabase {
 public:
  TFailingRollbackDatabase() : tarn::TTarnDatabase(nullptr) {}
  void Rollback() override {
    tarn::TTarnDatabase::Rollback();
    throw std::runtime_error("rollback failed");
  }
};

TEST_F(DatabaseTransactionTest, AFailingRollbackIsShownNotRaised) {
  TFailingRollbackDatabase database;
  database.SetDatabaseName("RollbackTest");
  database.SetDirectory(Data.Directory());
  database.Open();
  // The error box shows it.
  Prompts.ExpectBox("rollback failed.", TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
  EXPECT_NO_THROW({ TDatabaseTransaction transaction(database); });
  EXPECT_FALSE(database.InTransaction());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

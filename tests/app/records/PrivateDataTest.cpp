/*
 * Checks the helpers that build SQL text, open a private table or query on the program's database,
 * locate a row by identifier, hold a dataset's controls disabled for a scope, and declare fields.
 * The cases run on RecordsFixture, whose shared rows supply the identifiers and whose Count and
 * Value read the tables back after an edit. Datasets from PrivateTable and PrivateQuery arrive
 * open and are read at once. Those from ProgramTable or built by hand must have their fields
 * declared first and are opened afterwards.
 */
#include "app/records/PrivateData.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/SqlLiteral.h"
#include "app/support/RecordsFixture.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "dataset/FloatField.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using PrivateDataTest = RecordsFixture;

TEST_F(PrivateDataTest, SqlTextKeepsTheLines) {
  EXPECT_EQ(SqlText({"SELECT *", "FROM T", "ORDER BY A"}), "SELECT *\nFROM T\nORDER BY A");
  // Line breaks stand only between lines, so a single line gets none after it and an empty list
  // gives an empty text.
  EXPECT_EQ(SqlText({"SELECT 1"}), "SELECT 1");
  EXPECT_EQ(SqlText({}), "");
}

TEST_F(PrivateDataTest, PrivateDatasetsOpenOnTheProgramsDatabaseWithOrderAndFilter) {
  auto categories = PrivateTable("category", "Category");
  EXPECT_TRUE(categories->GetActive());
  EXPECT_EQ(categories->GetDatabaseName(), "BelvaneDB");
  // No First call comes before this read. The opened table stands on its first row, so the value
  // shows that the second argument put the rows in name order.
  EXPECT_EQ(categories->FieldByName("Category")->GetAsString(), "Colour") << "name order";

  auto colour = PrivateTable("product", "", SqlEquals("CategoryID", rows::kCategoryColour));
  EXPECT_EQ(colour->GetRecordCount(), 4);
  // The quoted identifier filters as any other.
  auto balm = PrivateQuery({"SELECT * FROM ITEM"}, SqlEquals("ProductID", rows::kProductBalm));
  // The SELECT has no WHERE of its own, so a count of one shows that the separate filter argument
  // is applied to a query's result too.
  EXPECT_EQ(balm->GetRecordCount(), 1);
  EXPECT_EQ(balm->FieldByName("ItemID")->GetAsString(), rows::kItemOBrien2);
}

// Every "locate, then edit or delete" goes through LocateId: a row that is
// gone must never leave the caller on another row to change. On a table
// and on a sorted query alike.
TEST_F(PrivateDataTest, LocateIdFindsExactlyOrStaysAndAnswersFalse) {
  auto table = PrivateTable("customer");
  auto sorted = PrivateQuery({"SELECT C.CustomerID, C.LastName", "FROM CUSTOMER C", "ORDER BY C.LastName ASC"});
  // A braced list needs one element type, hence the casts to the common base. The query is ordered
  // by last name, so LocateId cannot rely on the rows standing in identifier order.
  for (dataset::TDataSet* rowsOf : {static_cast<dataset::TDataSet*>(table.get()),
                                    static_cast<dataset::TDataSet*>(sorted.get())}) {
    EXPECT_TRUE(LocateId(*rowsOf, "CustomerID", rows::kCustomerOBrien));
    EXPECT_EQ(rowsOf->FieldByName("CustomerID")->GetAsString(), rows::kCustomerOBrien);
    EXPECT_TRUE(LocateId(*rowsOf, "CustomerID", rows::kCustomerSmythe));
    EXPECT_EQ(rowsOf->FieldByName("LastName")->GetAsString(), "Smythe");

    // Each value probes another kind of loose match: an absent identifier, one in lower case, and
    // two of seven and nine characters that a prefix comparison could take for a longer or shorter
    // identifier.
    for (const std::string missing : {"CUS99999", "o'brien1", "CUS0000", "CUS000011"}) {
      EXPECT_FALSE(LocateId(*rowsOf, "CustomerID", missing)) << missing;
      EXPECT_EQ(rowsOf->FieldByName("CustomerID")->GetAsString(), rows::kCustomerSmythe)
          << "the current row stays: " << missing;
    }
    // Neither a hit nor a miss may leave an edit pending on the dataset.
    EXPECT_EQ(rowsOf->GetState(), dataset::TDataSetState::Browse);
  }
  // The caller's side: nothing edited when the row is gone.
  const auto editIfFound = [&](const std::string& id) {
    // Returning before Edit is what protects the data. After a miss the table still stands on
    // Smythe, the last row located in the loop, so an unconditional edit would rename that
    // customer.
    if (!LocateId(*table, "CustomerID", id)) return;
    table->Edit();
    table->FieldByName("LastName")->SetAsString("Changed");
    table->Post();
  };
  editIfFound("CUS99999");
  EXPECT_EQ(Count("customer", "LastName = 'Changed'"), 0);
  editIfFound(rows::kCustomerNoPhone);
  EXPECT_EQ(Value("customer", "CustomerID", rows::kCustomerNoPhone, "LastName"), "Changed");

  auto empty = PrivateQuery({"SELECT * FROM PRODUCT P", "WHERE P.CategoryID = 'none'", "ORDER BY P.Product"});
  // A result without rows has no current row to keep, and the answer must still be a plain false.
  EXPECT_FALSE(LocateId(*empty, "ProductID", rows::kProductA1));
}

TEST_F(PrivateDataTest, ControlsComeBackOnEveryPath) {
  auto table = PrivateTable("category");
  {
    TControlsDisabled outer(*table);
    {
      // Leaving the inner scope takes back only its own disable. A simple on/off flag would enable
      // the controls here, while the outer object still needs them off.
      TControlsDisabled inner(*table);
      EXPECT_TRUE(table->ControlsDisabled());
    }
    EXPECT_TRUE(table->ControlsDisabled()) << "nested: the outer one still holds";
  }
  EXPECT_FALSE(table->ControlsDisabled());
  try {
    // When Open throws, unwinding destroys this object before the handler is entered, and its
    // destructor is what enables the controls again.
    TControlsDisabled disabled(*table);
    table->Close();
    table->SetTableName("no_such_table");
    table->Open();
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(table->ControlsDisabled()) << "a failed reopen must not leave the controls dead";
}

TEST_F(PrivateDataTest, DeclaredFieldsBindByNameAndType) {
  using ft = dataset::TFieldType;
  tarn::TTarnTable products;
  products.SetDatabaseName("BelvaneDB");
  products.SetTableName("product");
  // The first three entries name columns of the product table. Label is calculated, so it has no
  // column behind it and gets its text from the handler set below.
  DeclareFields(products, {{"ProductID", ft::String, 8},
                           {"ProductOnHand", ft::Integer},
                           {"ProductPrice", ft::Currency},
                           {"Label", ft::String, 30, dataset::TFieldKind::Calculated}});
  products.SetOnCalcFields([](dataset::TDataSet& dataSet) {
    dataSet.FieldByName("Label")->SetAsString("#" + dataSet.FieldByName("ProductID")->GetAsString());
  });
  products.Open();
  ASSERT_TRUE(LocateId(products, "ProductID", rows::kProductA1));
  EXPECT_EQ(products.GetFieldCount(), 4u) << "only the declared fields";
  EXPECT_EQ(products.FieldByName("ProductPrice")->GetDisplayText(), "$9.99") << "money shows as currency";
  EXPECT_EQ(products.FieldByName("Label")->GetAsString(), std::string("#") + rows::kProductA1);
  // Product is a real column of this table, but once fields are declared, an undeclared column
  // cannot be found in the dataset.
  EXPECT_EQ(products.FindField("Product"), nullptr);
  products.Close();

  // A table of another shape fails at open instead of being misread.
  tarn::TTarnTable wrong;
  wrong.SetDatabaseName("BelvaneDB");
  wrong.SetTableName("product");
  // The same column is declared as Integer above, so Date is the mismatch that Open has to detect.
  // The table must then stay closed.
  DeclareFields(wrong, {{"ProductOnHand", ft::Date}});
  EXPECT_THROW(wrong.Open(), std::exception);
  EXPECT_FALSE(wrong.GetActive());
}

// A window reading whole rows declares the table as the data folder makes
// it: every field, in the table's order, money shown as currency.
TEST_F(PrivateDataTest, TableFieldsAreDeclaredFromTheProgramsTables) {
  auto payments = ProgramTable("payment");
  DeclareTableFields(*payments, "payment");
  payments->Open();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < payments->GetFieldCount(); ++i)
    names.push_back(payments->GetField(i)->GetFieldName());
  // Comparing whole vectors checks the number of fields and their order together with the names.
  EXPECT_EQ(names, (std::vector<std::string>{"PaymentID", "InvoiceID", "PaymentDate", "CheckNo", "Amount",
                                             "PaymentDescription"}));
  ASSERT_TRUE(LocateId(*payments, "PaymentID", rows::kPaymentOBrien1));
  EXPECT_EQ(payments->FieldByName("Amount")->GetDisplayText(), "$5.00");
  EXPECT_EQ(payments->FieldByName("PaymentDescription")->GetSize(), 200);

  auto other = ProgramTable("payment");
  // The name is one letter away from the real table. The mistake is reported by the declaration
  // itself, before Open is reached.
  EXPECT_THROW(DeclareTableFields(*other, "payments"), std::logic_error);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

#include "app/widgets/DBDateEdit.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QtTest/QTest>

#include "BoundControlFixture.h"
#include "engine/base/ConvertError.h"
#include "support/CalendarDay.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TDataSetState;
using dataset::TFieldType;
using dataset::TVariant;

class DBDateEditTest : public BoundControlFixture {
 protected:
  // One payment dated 2024-01-05, bound to Edit.
  void OpenPayments() {
    auto& data = MakeDataSet("payment");
    data.AddColumn("PaymentDate", TFieldType::Date);
    data.Open();
    DataSet->Append();
    Field("PaymentDate").SetAsDateTime(Day(2024, 1, 5));
    DataSet->Post();
    Bind(Edit, "PaymentDate");
  }

  TDBDateEdit Edit;
};

TEST_F(DBDateEditTest, ShowsTheShortDateAndNullAsEmpty) {
  OpenPayments();
  EXPECT_EQ(Edit.text(), "1/5/2024");
  DataSet->Edit();
  Field("PaymentDate").Clear();
  EXPECT_EQ(Edit.text(), "");
}

// Two-digit years are 1950 to 2049 whatever the year is now.
TEST_F(DBDateEditTest, TypedDatesReachTheField) {
  struct Case {
    const char* Text;
    int Year, Month, Day;  // 0: null
  };
  const Case cases[] = {
      {"1/2/49", 2049, 1, 2}, {"1/2/50", 1950, 1, 2},    {"12/31/99", 1999, 12, 31},
      {"2/29/00", 2000, 2, 29}, {"1/2/2050", 2050, 1, 2}, {"7/4/1949", 1949, 7, 4},
      {"", 0, 0, 0},
  };
  OpenPayments();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Edit.setText(c.Text);
    emit Edit.textEdited(Edit.text());
    DataSet->Post();
    if (c.Year == 0) {
      EXPECT_TRUE(Field("PaymentDate").GetIsNull());
    } else {
      EXPECT_EQ(Field("PaymentDate").GetAsDateTime(), Day(c.Year, c.Month, c.Day));
    }
  }
  EXPECT_EQ(DataSet->GetRowCount(), 1u);
}

// Typing takes only what can form a date of the short date format (m/d/yyyy
// here), as the number boxes take only what forms a number: digits and the
// separator, no part too long and none too many, no month above 12 and no
// day above 31. Letters and other signs never get in, typed or pasted.
TEST_F(DBDateEditTest, TypingTakesOnlyWhatFormsADate) {
  OpenPayments();
  struct Case {
    const char* Typed;
    const char* Shown;
  };
  const Case cases[] = {
      {"abc12x", "12"},           {"1/5/2024x", "1/5/2024"},  {"1/5/20245", "1/5/2024"},
      {"1/5/2024/7", "1/5/2024"}, {"13/5/24", "1/5/24"},      {"1/32/2024", "1/3/2024"},
      {"12.31-2024", "12"},       {" 2/29/2000", "2/29/2000"}, {"07/04/1949", "07/04/1949"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    Edit.selectAll();
    QTest::keyClicks(&Edit, c.Typed);
    EXPECT_EQ(Edit.text(), c.Shown);
  }
  Edit.selectAll();
  Edit.insert("1/6/2024 noon");
  EXPECT_EQ(Edit.text(), "07/04/1949");
  Edit.selectAll();
  Edit.insert("1/6/2024");
  EXPECT_EQ(Edit.text(), "1/6/2024");
  DataSet->Post();
  EXPECT_EQ(Field("PaymentDate").GetAsDateTime(), Day(2024, 1, 6));
  EXPECT_TRUE(Errors.empty());
}

TEST_F(DBDateEditTest, ATextThatIsNoDateIsRefusedAndTheFieldKept) {
  OpenPayments();
  Edit.setText("2/30/49");
  emit Edit.textEdited(Edit.text());
  LeaveControl(&Edit);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "'2/30/49' is not a valid date");
  EXPECT_EQ(Field("PaymentDate").GetAsDateTime(), Day(2024, 1, 5));
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  EXPECT_EQ(Edit.text(), "2/30/49");
}

TEST_F(DBDateEditTest, ADayPickedInTheCalendarIsTheUsersChange) {
  OpenPayments();
  Edit.ShowCalendar();
  QCalendarWidget* calendar = Edit.GetCalendar();
  ASSERT_NE(calendar, nullptr);
  EXPECT_TRUE(calendar->isVisible());
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 1, 5));  // opens on the date shown
  emit calendar->clicked(QDate(2049, 3, 1));
  EXPECT_FALSE(calendar->isVisible());
  EXPECT_EQ(Edit.text(), "3/1/2049");
  EXPECT_EQ(DataSet->GetState(), TDataSetState::Edit);
  DataSet->Post();
  EXPECT_EQ(Field("PaymentDate").GetAsDateTime(), Day(2049, 3, 1));
}

TEST_F(DBDateEditTest, WithoutADataSourceItReadsTheDateTyped) {
  TDBDateEdit begin;
  EXPECT_EQ(begin.GetDate(), std::nullopt);
  begin.setText("1/2/50");
  EXPECT_EQ(begin.GetDate(), Day(1950, 1, 2));
  begin.SetDate(Day(2049, 12, 31));
  EXPECT_EQ(begin.text(), "12/31/2049");
  begin.setText("13/1/24");
  try {
    begin.GetDate();
    ADD_FAILURE() << "no error";
  } catch (const tarn::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'13/1/24' is not a valid date");
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing

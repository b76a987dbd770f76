// A date field's edit: the short date format of the format settings, a
// calendar to pick from, and an empty text for a null date. It takes only
// what can form a date of that format: digits and its separator. Two-digit years
// are read as 1950 to 2049, whatever the current year: the consultant's
// records reach back to the 1950s and a year typed as "50" is never meant
// to be 2050. Without a data source it is a plain date entry (GetDate).
#pragma once

#include <QDate>
#include <optional>

#include "app/widgets/DBEdit.h"
#include "engine/base/DateTime.h"

class QCalendarWidget;

namespace belvane {

class TDBDateEdit : public TDBEdit {
  Q_OBJECT

 public:
  // The first year a two-digit year can mean.
  static constexpr int kTwoDigitYearsFrom = 1950;

  explicit TDBDateEdit(QWidget* parent = nullptr);
  ~TDBDateEdit() override;

  // The date typed: none for an empty text; raises EConvertError for a text
  // that is not a date ("'x' is not a valid date").
  std::optional<tarn::TDateTime> GetDate() const;
  void SetDate(std::optional<tarn::TDateTime> date);

  // Opens the calendar on the date typed (today when none); picking a day
  // takes it as the user's change.
  void ShowCalendar();
  QCalendarWidget* GetCalendar() const { return FCalendar; }

 protected:
  QString TextOfField(bool forEditing) const override;
  void WriteField(const QString& text) override;
  int FieldMaxLength() const override { return 0; }

 private:
  void CalendarPicked(QDate date);

  QCalendarWidget* FCalendar = nullptr;
};

}  // namespace belvane

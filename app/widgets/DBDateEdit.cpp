#include "app/widgets/DBDateEdit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QStyle>
#include <QValidator>

#include "app/widgets/Guarded.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/base/DateTimeMasks.h"
#include "engine/base/FormatSettings.h"

namespace belvane {

namespace {

// Lets through what can still become a date of the short date format, as
// the number boxes let through only what can become a number: digits in
// its day, month and year parts (at most two for a day or a month, four for
// a year; no day above 31, no month above 12) and the format's separator
// between them. Letters, other signs and a part too many never get in. A
// text of every part is acceptable; whether it is a day of the calendar is
// checked when it is taken.
class TDateValidator : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int&) const override {
    if (input.isEmpty()) return Acceptable;
    const tarn::TDateMaskParts mask = tarn::DateMaskParts(tarn::GetFormatSettings().ShortDateFormat);
    const QStringList parts =
        mask.Separator ? input.split(QChar::fromLatin1(*mask.Separator)) : QStringList{input};
    if (parts.size() > static_cast<qsizetype>(mask.Slots.size())) return Invalid;
    bool whole = parts.size() == static_cast<qsizetype>(mask.Slots.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
      const QString& part = parts[i];
      const char slot = mask.Slots[static_cast<std::size_t>(i)];
      if (part.size() > (slot == 'Y' ? 4 : 2)) return Invalid;
      for (const QChar c : part)
        if (c < u'0' || c > u'9') return Invalid;
      if (slot != 'Y' && !part.isEmpty() && part.toInt() > (slot == 'D' ? 31 : 12)) return Invalid;
      whole = whole && !part.isEmpty();
    }
    return whole ? Acceptable : Intermediate;
  }
};

QString DateText(tarn::TDateTime date) {
  const tarn::TFormatSettings& settings = tarn::GetFormatSettings();
  return ToQString(tarn::FormatDateTimeText(settings.ShortDateFormat, date, settings));
}

QDate ToQDate(tarn::TDateTime date) {
  int year = 0, month = 0, day = 0;
  tarn::DecodeDate(date, year, month, day);
  return QDate(year, month, day);
}

tarn::TDateTime FromQDate(QDate date) {
  tarn::TDateTime value = 0;
  tarn::TryEncodeDate(date.year(), date.month(), date.day(), value);
  return value;
}

}  // namespace

TDBDateEdit::TDBDateEdit(QWidget* parent) : TDBEdit(parent) {
  setValidator(new TDateValidator(this));
  QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  drop->setObjectName("actCalendar");
  connect(drop, &QAction::triggered, this, Guarded(this, &TDBDateEdit::ShowCalendar));
}

TDBDateEdit::~TDBDateEdit() { delete FCalendar; }

std::optional<tarn::TDateTime> TDBDateEdit::GetDate() const {
  if (text().isEmpty()) return std::nullopt;
  return tarn::FormattedTextToDate(ToEngineText(text()), tarn::GetFormatSettings().ShortDateFormat,
                                   tarn::TTwoDigitYears{kTwoDigitYearsFrom});
}

void TDBDateEdit::SetDate(std::optional<tarn::TDateTime> date) { setText(date ? DateText(*date) : QString()); }

QString TDBDateEdit::TextOfField(bool) const {
  const dataset::TField* field = GetField();
  if (field == nullptr || field->GetIsNull()) return {};
  return DateText(field->GetAsDateTime());
}

void TDBDateEdit::WriteField(const QString&) {
  dataset::TField* field = GetField();
  if (field == nullptr) return;
  const std::optional<tarn::TDateTime> date = GetDate();
  if (date)
    field->SetAsDateTime(*date);
  else
    field->Clear();
}

void TDBDateEdit::ShowCalendar() {
  if (FCalendar == nullptr) {
    // A top-level popup: it closes itself on a click outside.
    FCalendar = new QCalendarWidget;
    FCalendar->setWindowFlags(Qt::Popup);
    FCalendar->setObjectName("calDate");
    connect(FCalendar, &QCalendarWidget::clicked, this, Guarded(this, &TDBDateEdit::CalendarPicked));
    connect(FCalendar, &QCalendarWidget::activated, this, Guarded(this, &TDBDateEdit::CalendarPicked));
  }
  std::optional<tarn::TDateTime> shown;
  try {
    shown = GetDate();
  } catch (const tarn::EConvertError&) {
    // A half-typed date opens the calendar on today.
  }
  FCalendar->setSelectedDate(shown ? ToQDate(*shown) : QDate::currentDate());
  FCalendar->move(mapToGlobal(QPoint(0, height())));
  FCalendar->show();
}

// The picked day goes in as if typed: it starts the edit like a key would.
void TDBDateEdit::CalendarPicked(QDate date) {
  FCalendar->hide();
  if (isReadOnly()) return;
  const QString picked = DateText(FromQDate(date));
  setText(picked);
  emit textEdited(picked);
}

}  // namespace belvane

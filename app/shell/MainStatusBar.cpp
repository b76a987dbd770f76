#include "app/shell/MainStatusBar.h"

#include <QFontMetrics>
#include <algorithm>

#include "app/widgets/Guarded.h"
#include "app/widgets/Win1252Text.h"
#include "engine/base/DateTimeFormat.h"

namespace belvane {
namespace {

const QString kHintIndent = "  ";

// The width a left-aligned label has for its text: inside its frame and
// margins, less the indent a framed label keeps (half an "x" unless set).
int TextRoom(const QLabel& label) {
  const int indent = label.indent() >= 0          ? label.indent()
                     : label.frameWidth() > 0    ? label.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                                                 : 0;
  return label.contentsRect().width() - 2 * label.margin() - indent;
}

}  // namespace

TMainStatusBar::TMainStatusBar(const TClock& clock, QWidget* parent) : QStatusBar(parent), FClock(clock) {
  setObjectName("Status");
  setSizeGripEnabled(false);
  for (std::size_t i = 0; i < FPanels.size(); ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QString("Panel%1").arg(i));
    panel->setFixedWidth(kPanelWidths[i]);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    // Panel 0 reads as a sentence; the others hold short values.
    panel->setAlignment(i == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    addWidget(panel);
    FPanels[i] = panel;
  }
  Tick();
  FTicker.setInterval(1000);
  connect(&FTicker, &QTimer::timeout, this, Guarded(this, &TMainStatusBar::Tick));
  FTicker.start();
}

void TMainStatusBar::ShowAppHint(const QString& tip) { FPanels[0]->setText(kHintIndent + tip); }

void TMainStatusBar::ShowPathHint(const QString& text, const QString& path) {
  QLabel& panel = *FPanels[0];
  const QString head = kHintIndent + text;
  const QFontMetrics metrics(panel.font());
  const int room = TextRoom(panel) - metrics.horizontalAdvance(head);
  // Its beginning and its end tell the folder and the file.
  panel.setText(head + metrics.elidedText(path, Qt::ElideMiddle, std::max(0, room)));
}

void TMainStatusBar::SetRecordPosition(const QString& text) { FPanels[1]->setText(text); }

void TMainStatusBar::Tick() {
  const tarn::TDateTime now = FClock.Now();
  const tarn::TFormatSettings& formats = tarn::GetFormatSettings();
  FPanels[2]->setText(ToQString(tarn::FormatDateTimeText("mm/dd/yyyy", now, formats)));
  // The twelve-hour clock with the AM and PM texts the grids' times show.
  FPanels[3]->setText(ToQString(tarn::FormatDateTimeText("h:mm:ss AMPM", now, formats)));
}

}  // namespace belvane

/*
 * Builds a small frameless window with a progress bar above a status label, both inside a raised
 * panel. The code here only lays the widgets out; the bar's value and the label's text are set
 * from outside through the public pointers.
 */
#include "app/shell/frmProgress.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/widgets/WindowCentring.h"

namespace belvane {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 72;

}  // namespace

TfrmProgress::TfrmProgress(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("frmProgress");
  resize(kWidth, kHeight);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Raised);

  ProgressBar = new QProgressBar(Panel1);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setOrientation(Qt::Horizontal);
  ProgressBar->setRange(0, 100);
  // A new QProgressBar stands below its minimum, meaning no progress yet, so 0 is set explicitly.
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  // A silver bar, the same on every desktop theme.
  QPalette silver = ProgressBar->palette();
  silver.setColor(QPalette::Highlight, QColor(192, 192, 192));
  ProgressBar->setPalette(silver);

  lblStatus = new QLabel(Panel1);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setAlignment(Qt::AlignCenter);

  auto* inner = new QVBoxLayout(Panel1);
  inner->addWidget(ProgressBar);
  inner->addWidget(lblStatus);
  auto* outer = new QVBoxLayout(this);
  // Without margins the raised panel reaches the window's edges and serves as the border a
  // frameless window lacks.
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(Panel1);
  CentreWhenFirstShown(*this);
}

}  // namespace belvane

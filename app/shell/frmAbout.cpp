/*
 * Builds a small fixed-size dialog in its constructor: the widgets first, then the nested layouts
 * that arrange them, and last the button's connection, which closes the box.
 */
#include "app/shell/frmAbout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/AppIcon.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/WindowCentring.h"

namespace belvane {
namespace {

constexpr const char* kWebAddress = "https://belvane.example/";

}  // namespace

// CustomizeWindowHint drops the default title bar buttons, and only the title is asked for again.
TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint) {
  setObjectName("frmAbout");
  CentreWhenFirstShown(*this, parent);
  setWindowTitle("About");
  KeepCaptionWhole(*this);

  imgLogo = new QLabel(this);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setPixmap(AppIcon().pixmap(64, 64));
  imgLogo->setFixedSize(64, 64);

  lblName = new QLabel("Belvane", this);
  lblName->setObjectName("lblName");
  // font() is read into a copy, so the changes take effect only through setFont below; a 9-point
  // default becomes 18.
  QFont large = lblName->font();
  large.setPointSize(large.pointSize() * 2);
  large.setBold(true);
  lblName->setFont(large);

  lblVersion = new QLabel("Version 1.00", this);
  lblVersion->setObjectName("lblVersion");

  // arg() replaces both %1 markers, so the address serves as link target and as visible text.
  lblWeb = new QLabel(QString("<a href=\"%1\">%1</a>").arg(kWebAddress), this);
  lblWeb->setObjectName("lblWeb");
  lblWeb->setTextFormat(Qt::RichText);
  lblWeb->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // Without this the label would only emit linkActivated on a click.
  lblWeb->setOpenExternalLinks(true);

  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);

  // Made without a parent; addLayout below hands each inner layout to the outer one, which then
  // owns it.
  auto* texts = new QVBoxLayout;
  texts->addWidget(lblName);
  texts->addWidget(lblVersion);
  texts->addWidget(lblWeb);
  texts->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(imgLogo, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  // Equal stretches on both sides keep the button centred.
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  // A dialog border: the box keeps the size its contents need.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmAbout::btnOKClick));
}

void TfrmAbout::btnOKClick() { accept(); }

}  // namespace belvane

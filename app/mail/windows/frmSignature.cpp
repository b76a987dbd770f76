/*
 * Edits the signature text kept in a file of the home folder. The constructor loads the file into
 * the memo and remembers that text in FLoaded. OK writes the memo back and Cancel closes unasked,
 * while the title bar and Escape arrive in reject, which compares the memo with FLoaded.
 */
#include "app/mail/windows/frmSignature.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/mail/windows/FileReplace.h"
#include "app/records/DialogClose.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/WindowCentring.h"

namespace belvane {

// Joined without a separator: "/home/a/" gives "/home/a/signature.txt", but "/home/a" would give
// "/home/asignature.txt".
std::string SignatureFileName(const std::string& appDir) { return appDir + "signature.txt"; }

// An empty file yields an empty text, not nullopt. The bytes are taken as UTF-8, as OKBtnClick
// writes them.
std::optional<QString> ReadSignature(const std::string& appDir) {
  const auto bytes = ReadWholeFile(SignatureFileName(appDir));
  if (!bytes) return std::nullopt;
  return QString::fromStdString(*bytes);
}

TfrmSignature::TfrmSignature(TUserPrompts& prompts, std::string appDir, QWidget* parent)
    : QDialog(parent), FPrompts(prompts), FAppDir(std::move(appDir)) {
  setObjectName("frmSignature");
  CentreWhenFirstShown(*this);
  setWindowTitle("Signature");
  KeepCaptionWhole(*this);
  resize(420, 260);
  auto* layout = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  layout->addWidget(Memo1, 1);
  auto* buttons = new QHBoxLayout;
  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setObjectName("CancelBtn");
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, Guarded(this, &TfrmSignature::OKBtnClick));
  connect(CancelBtn, &QPushButton::clicked, this, Guarded(this, &TfrmSignature::CancelBtnClick));
  if (const auto signature = ReadSignature(FAppDir)) Memo1->setPlainText(*signature);
  // Read back from the memo because it normalises line ends: a file holding CR LF would otherwise
  // differ from the memo at once and count as changed.
  FLoaded = Memo1->toPlainText();
}

void TfrmSignature::OKBtnClick() {
  // Written before accept, so a write that throws leaves the dialog open with the text.
  WriteFileReplacing(SignatureFileName(FAppDir), Memo1->toPlainText().toStdString());
  accept();
}

// Names the base class, since this class's own reject would ask about changed text.
void TfrmSignature::CancelBtnClick() { QDialog::reject(); }

void TfrmSignature::reject() {
  // Qt calls reject itself on Escape or closing, past the Guarded connections, so it needs its own
  // guard.
  RunGuarded([&] {
    CloseAsking(FPrompts, Memo1->toPlainText() != FLoaded, [&] { OKBtnClick(); }, [&] { QDialog::reject(); });
  });
}

}  // namespace belvane

// Shows or hides the caption bar of the window that carries it. A widget
// that lives in a main window's MDI area is framed by its sub-window, so
// there the sub-window's caption is the one hidden, also when the widget is
// put into the area after its caption was hidden.
#pragma once

#include <QObject>

class QWidget;

namespace belvane {

class TTitlebar : public QObject {
  Q_OBJECT

 public:
  // Starts visible: the owner keeps its caption until Visible is set false.
  explicit TTitlebar(QWidget* owner);
  ~TTitlebar() override;
  TTitlebar(const TTitlebar&) = delete;
  TTitlebar& operator=(const TTitlebar&) = delete;

  bool GetVisible() const { return FVisible; }
  // Shows or hides the caption at once.
  void SetVisible(bool value);

  void HideCaption();
  void ShowCaption();

 protected:
  // Follows the owner into an MDI sub-window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window whose frame carries the caption: the owner's MDI sub-window,
  // else the owner.
  QWidget& Framed() const;
  void SetFrameless(QWidget& window, bool frameless);

  QWidget& FOwner;
  bool FVisible = true;
};

}  // namespace belvane

// A stand-in for the customer window in the main window's tests: a widget
// holding one open table (customer of "BelvaneDB"), as the real window holds
// its tables, and counting how often it was made and freed.
#pragma once

#include <QWidget>
#include <memory>

namespace tarn {
class TTarnTable;
}

namespace belvane::testing {

struct TStandInCounts {
  int Created = 0;
  int Destroyed = 0;
  // Whether the last one made still had its table open when it was freed.
  bool TableOpenAtDestruction = false;
};

class TStandInChild : public QWidget {
  Q_OBJECT

 public:
  // Opens the table; raises when it cannot.
  explicit TStandInChild(TStandInCounts& counts, QWidget* parent = nullptr);
  ~TStandInChild() override;

  tarn::TTarnTable& Table() const { return *FTable; }

 private:
  TStandInCounts& FCounts;
  std::unique_ptr<tarn::TTarnTable> FTable;
};

}  // namespace belvane::testing

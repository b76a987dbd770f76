// The text buttons of the record windows' tool rows: each carries its
// member's name (tests and layouts find it by that) and shows its hint as
// tool tip and status tip.
#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace belvane {

QToolButton* NewToolButton(QWidget* parent, const char* name, const QString& hint);

}  // namespace belvane

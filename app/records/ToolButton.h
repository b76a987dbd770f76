// The text buttons of the record windows' tool rows: each carries its
// member's name (tests and layouts find it by that) and shows its hint as
// tool tip and status tip.
#pragma once

#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QToolButton;
class QWidget;

namespace belvane {

QToolButton* NewToolButton(QWidget* parent, const char* name, const QString& hint);

// The small "..." button beside a lookup box that opens the box's list to
// add or change entries; Hint says so in its tips.
QToolButton* NewListButton(QWidget* parent, const char* name, const QString& hint);

// Buttons side by side from the left, the rest of the row empty.
QHBoxLayout* NewButtonRow(std::initializer_list<QToolButton*> buttons);

}  // namespace belvane

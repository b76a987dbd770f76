// When a bound control takes what was typed into its field: as the focus
// leaves it for another control of its window. Not when the focus goes to
// a popup of its own (a calendar, a list), to another window (a message
// box, a dialog it opened: an error shown from there would be shown again
// as the box takes the focus), or to a button that drops the entry
// (Cancel): a text that cannot be stored never keeps the consultant from
// cancelling. The entry not taken stays pending in the control and is
// taken, and checked, when the row is posted.
#pragma once

class QFocusEvent;
class QWidget;

namespace belvane {

// Marks Button as one that drops the dialog's entry.
void SetDropsEntry(QWidget& button);

// Whether a bound control losing the focus by Event takes its entry now.
// Called from the control's focus-out handler, when the widget gaining the
// focus already has it.
bool TakesEntryOnExit(const QFocusEvent& event);

}  // namespace belvane

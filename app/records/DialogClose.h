// What a dialog does with the entry typed into it when it is closed other
// than by its own buttons: by its title bar, by Escape, or by the program
// asking it to close. A row in edit or insert mode (or a message, or a
// text) with something typed is never dropped unasked: the consultant is
// asked whether to save it. Yes runs the OK button (its checks and its
// post, or its save), No ends the dialog as Cancel does, and Cancel keeps
// the dialog open with the entry.
#pragma once

#include <QString>
#include <functional>

namespace dataset {
class TDataSet;
}

namespace belvane {

class TUserPrompts;

extern const QString kSaveChangesQuestion;

// Takes the texts pending in Row's boxes into it; false when one cannot be
// taken, which then stays pending (it is checked, and its error shown, only
// when the row is saved).
bool TakePendingEntry(dataset::TDataSet& row);

// Every action that reads or posts a row from a button that takes no focus
// (a tool button, a list button) or from a dialog it opens (which takes no
// entry as it takes the focus, EntryExit.h) first takes the text pending
// in the focused box: when Row is being edited or inserted, its boxes'
// pending texts go into it. Raises when one cannot be taken; the text
// then stays pending, and the action is not done.
void WritePendingEntry(dataset::TDataSet& row);

// True when Row is in edit or insert mode and holds something typed, the
// text still pending in a box included (it is taken into the row first; a
// text its field cannot take counts as typed and is left pending, without
// an error).
bool HasTypedEntry(dataset::TDataSet& row);

// Closes a dialog over Row as described above: Save runs the OK button,
// Discard the Cancel button.
void CloseAsking(TUserPrompts& prompts, dataset::TDataSet& row, const std::function<void()>& save,
                 const std::function<void()>& discard);
// The same for a window whose entry is no row (a message, a text file):
// Typed tells whether it holds something typed since it was given.
void CloseAsking(TUserPrompts& prompts, bool typed, const std::function<void()>& save,
                 const std::function<void()>& discard);

}  // namespace belvane

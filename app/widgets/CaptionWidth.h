// The width a window needs for its whole caption to show in the desktop's
// title bar. The desktop shows the title followed by the program's name
// ("Enter Password — Belvane"), in a bold font that is often larger than
// the window's own, between the window's icon and its buttons; a window
// narrower than that gets its caption cut ("Enter … sword").
#pragma once

class QWidget;

namespace belvane {

// The title as the desktop shows it, in bold at the larger of the window's
// font and 11 points, with room for an icon and three buttons.
int CaptionWidth(const QWidget& window);

}  // namespace belvane

#pragma once

#include <QPoint>

struct _XDisplay;

namespace amb::test {

// Input through XTEST, as the user's own: a left click at a point of a window, a key pressed and released.
void click(_XDisplay* display, unsigned long window, QPoint point);
void typeKey(_XDisplay* display, unsigned long keysym);
// A mouse button pressed and released where the pointer is (4 and 5 turn the wheel).
void pressButton(_XDisplay* display, unsigned button);
// Holds a key down, or lets it go.
void setKey(_XDisplay* display, unsigned long keysym, bool down);

// The window with the input focus.
unsigned long focusedWindow(_XDisplay* display);

} // namespace amb::test

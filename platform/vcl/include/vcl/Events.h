// Event property types of keyboard and mouse events, shared by the module's controls and the windows
// that bind handlers to them. Keys are Qt key codes (Qt::Key_F3, Qt::Key_Return, ...); the shift state
// is the keyboard modifiers of the event.
#pragma once

#include <QChar>
#include <QObject>
#include <QPoint>
#include <functional>

namespace vcl {

using TShiftState = Qt::KeyboardModifiers;

// Key down / key up: setting Key to 0 swallows the key.
using TKeyEvent = std::function<void(QObject* Sender, int& Key, TShiftState Shift)>;
// A typed character (control characters included: 8 Backspace, 3/22/24 Ctrl+C/V/X, 13 Enter, 27 Esc).
// The handler may replace it; setting it to QChar() (0) cancels it.
using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;

using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, TShiftState Shift, int X, int Y)>;
// Setting Handled to true keeps the control's own context menu from showing.
using TContextPopupEvent = std::function<void(QObject* Sender, QPoint MousePos, bool& Handled)>;

} // namespace vcl

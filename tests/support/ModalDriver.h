// Acting inside a modal loop: a window's modal loop blocks the test, so what the test does there runs from
// the loop itself (the platform's modal hook).
#pragma once

#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

class ModalDriver {
public:
    ModalDriver() = default;
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;
    ~ModalDriver(); // no hook survives the test

    // Runs act inside every modal loop that starts from now on. The window is shown (and made the active
    // one when activate is set) first; a window the act leaves open is closed and noted in leftOpen, so
    // that a failing test cannot hang.
    void act(std::function<void(QWidget*)> act);
    // The same for windows that must be dialogs (a test failure otherwise).
    void actOnDialog(std::function<void(QDialog*)> act);
    // Modal windows run again with no hook.
    void clear();

    bool activate = true;
    int runs = 0; // modal loops entered since the last act()
    QStringList windows; // their object names
    bool leftOpen = false; // a window the act did not close

    static void makeActive(QWidget* w);
};

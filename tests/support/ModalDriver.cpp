/*
 * Keeps one modal hook installed from act() to clear() or the destructor. The hook captures this,
 * so the driver must outlive it, and the non-copyable class keeps that pointer unique.
 */
#include "ModalDriver.h"

#include "vcl/Services.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>

ModalDriver::~ModalDriver() { clear(); }

void ModalDriver::clear() { vcl::setModalHook({}); }

void ModalDriver::makeActive(QWidget* w)
{
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    (void)QTest::qWaitForWindowActive(w);
}

void ModalDriver::act(std::function<void(QWidget*)> act)
{
    runs = 0;
    windows.clear();
    leftOpen = false;
    vcl::setModalHook([this, act = std::move(act)](QWidget* w) {
        ++runs;
        windows << w->objectName();
        if (activate)
            makeActive(w);
        act(w);
        // Checked after act returns, so a window it closed itself does not count as left open.
        if (w->isVisible()) {
            leftOpen = true;
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
        }
    });
}

void ModalDriver::actOnDialog(std::function<void(QDialog*)> act)
{
    this->act([act = std::move(act)](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        // A failed ASSERT returns from this lambda only, so act never gets a null dialog and the
        // hook still closes the window.
        ASSERT_NE(nullptr, dialog) << "a modal window that is not a dialog: " << w->metaObject()->className();
        act(dialog);
    });
}

// Shared fixture of the numeric edit tests: a shown, active window with two numeric edits and a plain
// edit, scripted UI services (beeps, clipboard), and the caret/selection notation "12,3|4" / "1[2,3]4".
#pragma once

#include "controls/NumEdit.h"
#include "vcl/ScriptedUi.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// Swaps ',' and '.', so that a case written for a comma decimal separator runs with a dot one too.
inline QString swapSeparators(QString s)
{
    for (QChar& c : s) {
        if (c == QLatin1Char(','))
            c = QLatin1Char('.');
        else if (c == QLatin1Char('.'))
            c = QLatin1Char(',');
    }
    return s;
}

inline void useSeparators(QChar decimal)
{
    sys::TFormatSettings& fs = vcl::FormatSettings();
    fs.DecimalSeparator = decimal;
    fs.ThousandSeparator = decimal == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
}

// "12,3|4": the text with the caret; "1[2,3]4": the text with a selection.
inline void setState(QLineEdit* edit, const QString& state)
{
    QString text = state;
    text.remove(QLatin1Char('|')).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    edit->setText(text);
    const int open = state.indexOf(QLatin1Char('['));
    if (open >= 0)
        edit->setSelection(open, state.indexOf(QLatin1Char(']')) - open - 1);
    else
        edit->setCursorPosition(state.indexOf(QLatin1Char('|')));
}

inline QString stateOf(const QLineEdit* edit)
{
    QString s = edit->text();
    if (edit->hasSelectedText()) {
        const int start = edit->selectionStart();
        s.insert(start + int(edit->selectedText().size()), QLatin1Char(']'));
        s.insert(start, QLatin1Char('['));
    } else {
        s.insert(edit->cursorPosition(), QLatin1Char('|'));
    }
    return s;
}

// Presses the keys of a key string on the widget: plain characters are typed, '\b' is Backspace,
// '\r' Enter, '\x7f' Delete and 1..26 are Ctrl+A..Ctrl+Z.
inline void pressKeys(QWidget* w, const QString& keys)
{
    for (const QChar c : keys) {
        const char16_t u = c.unicode();
        if (u == 8)
            QTest::keyClick(w, Qt::Key_Backspace);
        else if (u == 13)
            QTest::keyClick(w, Qt::Key_Return);
        else if (u == 127)
            QTest::keyClick(w, Qt::Key_Delete);
        else if (u >= 1 && u <= 26)
            QTest::keyClick(w, Qt::Key(Qt::Key_A + u - 1), Qt::ControlModifier);
        else
            QTest::keyClick(w, char(u));
    }
}

class NumEditFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto recorder = std::make_unique<vcl::TScriptedUi>();
        ui = recorder.get();
        previousUi = vcl::setUiServices(std::move(recorder));
        useSeparators(QLatin1Char(','));

        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("Form"));
        auto* layout = new QVBoxLayout(window.get());
        edit = new TNumEdit(window.get());
        edit->setObjectName(QStringLiteral("NumEdit1"));
        edit->setFixedWidth(160);
        other = new TNumEdit(window.get());
        other->setObjectName(QStringLiteral("NumEdit2"));
        plain = new QLineEdit(window.get());
        plain->setObjectName(QStringLiteral("Edit1"));
        layout->addWidget(edit);
        layout->addWidget(other);
        layout->addWidget(plain);
        window->resize(220, 120);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        vcl::TApplication::instance()->setOnException({});
        vcl::setUiServices(std::move(previousUi));
        useSeparators(QLatin1Char(','));
    }

    // Gives the edit the focus as the keyboard would (Tab), away from whatever had it.
    void focus(QWidget* w)
    {
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    vcl::TScriptedUi* ui = nullptr;
    std::unique_ptr<vcl::TUiServices> previousUi;
    std::unique_ptr<QWidget> window;
    TNumEdit* edit = nullptr;
    TNumEdit* other = nullptr;
    QLineEdit* plain = nullptr;
};

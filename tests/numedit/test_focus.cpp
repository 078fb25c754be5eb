// Focus entry, the left click on an unfocused box, and the range check on focus exit.
#include "NumEditFixture.h"

namespace {

// Moves the focus by keyboard, by mouse and by window activation, then compares text, selection
// and handler counts. Counters is bound to a box through lambdas that hold its address, so
// assigning a fresh Counters() sets the counts to zero and leaves the handlers attached. Several
// tests do this after the first focus() call, so that only the events of the step being tested are
// counted. RangeTest makes one Tab exit per row of kRangeCases, and the flow tests follow a
// refused exit, an exception and a change of active window.
struct Counters {
    int enter = 0, exit = 0, outOfRange = 0;
    void bind(TNumEdit* box, bool withOutOfRange)
    {
        box->setOnEnter([this](QObject*) { ++enter; });
        box->setOnExit([this](QObject*) { ++exit; });
        // Assigned only on request, because a box without this handler beeps on a refused exit
        // instead.
        if (withOutOfRange)
            box->setOnOutOfRange([this, box](QObject* sender) {
                EXPECT_EQ(sender, box);
                ++outOfRange;
            });
    }
};

using FocusTest = NumEditFixture;

TEST_F(FocusTest, EntryRewritesTheTextThenFiresOnEnterThenSelectsAll)
{
    focus(plain);
    edit->setText(QStringLiteral("1.234,5x"));
    QString seenByHandler;
    edit->setOnEnter([&](QObject* sender) {
        EXPECT_EQ(sender, edit);
        seenByHandler = edit->text();
    });
    focus(edit);
    // The dot is skipped as a thousands separator and the x is ignored, so 1234.5 is written with
    // two decimals before the handler runs.
    EXPECT_EQ(seenByHandler, QStringLiteral("1234,50"));
    EXPECT_EQ(stateOf(edit), QStringLiteral("[1234,50]"));
}

TEST_F(FocusTest, ExitKeepsTheTypedTextUntilTheNextEntry)
{
    focus(edit);
    setState(edit, QStringLiteral("|"));
    pressKeys(edit, QStringLiteral("1234,5"));
    focus(plain);
    EXPECT_EQ(edit->text(), QStringLiteral("1234,5"));
    EXPECT_EQ(edit->displayedText(), QStringLiteral("1.234,50"));
    focus(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("1234,50"));
}

TEST_F(FocusTest, LeftClickOnAnUnfocusedBoxSelectsAllAndOnAFocusedOnePlacesTheCaret)
{
    int clicks = 0;
    edit->setOnClick([&](QObject*) { ++clicks; });
    focus(plain);
    edit->setValue(12.34);
    const QPoint middle = edit->rect().center();
    QTest::mouseClick(edit, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(stateOf(edit), QStringLiteral("[12,34]"));

    QTest::mouseClick(edit, Qt::LeftButton, {}, middle + QPoint(0, 1));
    EXPECT_FALSE(edit->hasSelectedText());
    EXPECT_EQ(clicks, 2);
}

TEST_F(FocusTest, ShowingTheWindowAgainIsANewEntry)
{
    Counters box;
    box.bind(edit, false);
    focus(edit);
    box = Counters();
    // The window closes, the user works in the calling window, and the window is shown again.
    window->hide();
    EXPECT_EQ(box.exit, 0); // closing a window runs no exit handler
    QWidget caller;
    caller.show();
    caller.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&caller));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(edit->hasFocus());
    // Coming back after a hide is one new entry, although no other box of this window had the
    // focus in between. Losing the activation to another window while staying visible gives none.
    EXPECT_EQ(box.enter, 1);
}

struct RangeCase {
    const char* name;
    double min, max;
    const char* text;
    bool handler; // OnOutOfRange assigned
    bool stays;
};

// Both bounds are inclusive, and two zeros switch the check off. As soon as one bound is nonzero
// the other applies even at zero: with min 1 and max 0 the value 5 is refused for being above 0,
// and with min 0 and max 10 the value -1 is refused for being below 0.
const RangeCase kRangeCases[] = {
    {"no_bounds_no_check", 0, 0, "-5", true, false},
    {"inside", 1, 10, "5", true, false},
    {"on_the_lower_bound", 1, 10, "1", true, false},
    {"on_the_upper_bound", 1, 10, "10", true, false},
    {"above_calls_the_handler", 1, 10, "11", true, true},
    {"above_beeps_without_handler", 1, 10, "11", false, true},
    {"below", 1, 10, "0,5", true, true},
    {"min_alone_makes_max_zero_apply", 1, 0, "5", true, true},
    {"max_alone_makes_min_zero_apply", 0, 10, "-1", true, true},
    {"max_alone_inside", 0, 10, "3", true, false},
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeTest : public NumEditFixture, public ::testing::WithParamInterface<RangeCase> { };

TEST_P(RangeTest, LeavingTheBoxChecksTheRange)
{
    const RangeCase& c = GetParam();
    Counters box, next;
    box.bind(edit, c.handler);
    next.bind(other, true);
    edit->setMinValue(c.min);
    edit->setMaxValue(c.max);
    focus(edit);
    box = Counters();
    setState(edit, QString::fromUtf8(c.text) + QLatin1Char('|'));

    QTest::keyClick(edit, Qt::Key_Tab); // the next box in tab order is `other`

    EXPECT_EQ(edit->hasFocus(), c.stays);
    EXPECT_EQ(other->hasFocus(), !c.stays);
    EXPECT_EQ(box.exit, c.stays ? 0 : 1);
    // A refused exit is signalled once, by the handler if there is one and otherwise by a beep.
    EXPECT_EQ(box.outOfRange, c.stays && c.handler ? 1 : 0);
    EXPECT_EQ(ui->beeps, c.stays && !c.handler ? 1 : 0);
    // Keeping the focus must not count as entering the box again.
    EXPECT_EQ(box.enter, 0);
    // The box that was about to get the focus neither entered nor left.
    EXPECT_EQ(next.enter, c.stays ? 0 : 1);
    EXPECT_EQ(next.exit, 0);
    // A refused text stays as typed and is selected, ready to be overtyped. An accepted one also
    // stays raw, "5" and not "5,00", because rewriting waits for the next entry.
    if (c.stays)
        EXPECT_EQ(stateOf(edit), QLatin1Char('[') + QString::fromUtf8(c.text) + QLatin1Char(']'));
    else
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(NumEdit, RangeTest, ::testing::ValuesIn(kRangeCases), [](const auto& info) { return std::string(info.param.name); });

using RangeFlowTest = NumEditFixture;

TEST_F(RangeFlowTest, CorrectedValueLeavesNormallyAndAClickElsewhereIsHeldBackToo)
{
    Counters box;
    box.bind(edit, true);
    edit->setMinValue(1);
    edit->setMaxValue(10);
    focus(edit);
    setState(edit, QStringLiteral("[1,00]"));
    pressKeys(edit, QStringLiteral("99"));

    QTest::mouseClick(plain, Qt::LeftButton, {}, plain->rect().center());
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(box.outOfRange, 1);
    EXPECT_EQ(stateOf(edit), QStringLiteral("[99]"));

    // The refusal left 99 selected, so the 7 replaces it instead of making 997, and the second
    // click passes the check against 1 and 10.
    pressKeys(edit, QStringLiteral("7"));
    QTest::mouseClick(plain, Qt::LeftButton, {}, plain->rect().center());
    EXPECT_TRUE(plain->hasFocus());
    EXPECT_EQ(box.outOfRange, 1);
    EXPECT_EQ(box.exit, 1);
}

TEST_F(RangeFlowTest, ExceptionInTheExitHandlerReachesTheApplication)
{
    QStringList reported;
    vcl::TApplication::instance()->setOnException([&](QObject*, const std::exception& e) { reported << sys::exceptionMessage(e); });
    edit->setOnExit([](QObject*) { throw sys::Exception(QStringLiteral("Código inexistente")); });
    focus(edit);
    focus(plain);
    EXPECT_EQ(reported, QStringList{QStringLiteral("Código inexistente")});
    // The exception is reported, and the focus change during which it was thrown is still
    // completed.
    EXPECT_TRUE(plain->hasFocus());
}

TEST_F(RangeFlowTest, AnotherWindowTakingTheActivationIsNotAnExit)
{
    Counters box;
    box.bind(edit, true);
    edit->setMinValue(1);
    edit->setMaxValue(10);
    focus(edit);
    box = Counters();
    // 11 is above the maximum, so a range check run on deactivation would show up as an
    // OnOutOfRange call.
    setState(edit, QStringLiteral("11|"));

    QWidget popupWindow;
    popupWindow.resize(50, 50);
    popupWindow.show();
    popupWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popupWindow));
    EXPECT_FALSE(edit->hasFocus());
    popupWindow.close();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(box.outOfRange, 0);
    EXPECT_EQ(box.exit, 0);
    EXPECT_EQ(box.enter, 0);
    EXPECT_EQ(ui->beeps, 0);
    EXPECT_EQ(edit->text(), QStringLiteral("11")); // not rewritten: the box was never left
}

} // namespace

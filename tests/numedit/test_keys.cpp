// Typing into the box: the keystroke filter, the sign toggle, the decimal separator and the decimal
// limit, driven by real key presses with the comma and with the dot as decimal separator.
#include "NumEditFixture.h"

#include <stdexcept>

namespace {

// Texts, keys and clipboard are written for a comma decimal separator (and a dot thousands separator);
// with the dot as decimal separator every ',' and '.' is swapped.
struct KeyCase {
    const char* name;
    int decimals;
    const char* before;
    const char* keys;
    const char* after;
    // Not swapped: the same number is expected with either separator.
    double value;
    // Total for the whole key string, not for one key.
    int beeps;
    const char* clipboardBefore = "";
    const char* clipboardAfter = nullptr; // unchanged when null
};

// When the decimals are full, a digit typed among them pushes the last one out: 9 in "12,3|4"
// gives 12,39, while at the end it is refused with a beep. A separator typed into plain digits
// cuts what exceeds the limit, "1|2345" to "1,|23"; if there already is one, the caret just moves
// behind it. Minus toggles the sign of the whole number and leaves zero alone, unless everything
// is selected, which it replaces. Paste skips these rules, so 12,354 keeps three decimals and
// "ab-1" goes in as it is, counting as 1.
const KeyCase kKeyCases[] = {
    {"digits_are_typed", 2, "|", "123", "123|", 123, 0},
    {"letter_beeps_and_is_dropped", 2, "12|", "a", "12|", 12, 1},
    {"plus_beeps_and_is_dropped", 2, "12|", "+", "12|", 12, 1},
    {"ctrl_a_is_not_a_number_key", 2, "1[2]", "\x01", "1[2]", 12, 1},
    {"enter_passes_without_beep", 2, "12|", "\r", "12|", 12, 0},
    {"no_decimals_refuses_comma", 0, "12|", ",", "12|", 12, 1},
    {"no_decimals_refuses_dot", 0, "12|", ".", "12|", 12, 1},
    {"comma_is_the_separator", 2, "12|", ",5", "12,5|", 12.5, 0},
    {"dot_is_typed_as_the_separator", 2, "12|", ".5", "12,5|", 12.5, 0},
    {"digit_in_front_of_leading_minus_beeps", 2, "|-5", "1", "|-5", -5, 1},
    {"separator_in_front_of_leading_minus_beeps", 2, "|-5", ",", "|-5", -5, 1},
    {"digit_replaces_a_selected_minus", 2, "[-]5", "1", "1|5", 15, 0},
    {"minus_after_the_minus_removes_it", 2, "-|5", "-", "|5", 5, 0},
    {"minus_at_position_0_removes_it", 2, "|-5", "-", "|5", 5, 0},
    {"minus_at_the_end_negates", 2, "5|", "-", "-5|", -5, 0},
    {"minus_in_the_middle_negates_keeping_the_caret", 2, "1|2", "-", "-1|2", -12, 0},
    {"minus_twice_restores", 2, "12|", "--", "12|", 12, 0},
    {"minus_on_zero_with_part_selected_does_nothing", 2, "[0],00", "-", "|0,00", 0, 0},
    {"minus_on_zero_does_nothing", 2, "0,0|0", "-", "0,0|0", 0, 0},
    {"minus_replaces_the_whole_selection", 2, "[12,50]", "-", "-|", 0, 0},
    {"minus_first_in_an_empty_box", 2, "|", "-5", "-5|", -5, 0},
    {"full_decimals_at_the_end_beep", 2, "12,34|", "5", "12,34|", 12.34, 1},
    {"digit_inside_full_decimals_drops_the_last", 2, "12,3|4", "9", "12,39|", 12.39, 0},
    {"digit_right_after_the_separator", 2, "12,|34", "9", "12,9|3", 12.93, 0},
    {"digits_before_the_separator_are_free", 2, "1|2,34", "9", "19|2,34", 192.34, 0},
    {"selected_decimal_is_replaced", 2, "12,3[4]", "9", "12,39|", 12.39, 0},
    {"second_separator_jumps_after_the_first", 2, "1|2,34", ",", "12,|34", 12.34, 0},
    {"second_separator_as_dot_jumps_too", 2, "12,34|", ".", "12,|34", 12.34, 0},
    {"separator_cuts_digits_beyond_decimals", 2, "1|2345", ",", "1,|23", 1.23, 0},
    {"separator_at_the_end_keeps_everything", 2, "123|", ",", "123,|", 123, 0},
    {"separator_replaces_the_whole_selection", 2, "[12,34]", ",", ",|", 0, 0},
    {"typing_too_many_decimals", 2, "|", "1234,567", "1234,56|", 1234.56, 1},
    {"three_decimals", 3, "|", "0,1234", "0,123|", 0.123, 1},
    {"backspace_at_the_end", 2, "12,34|", "\b", "12,3|", 12.3, 0},
    {"backspace_inside_full_decimals_deletes_one_digit", 2, "12,3|4", "\b", "12,|4", 12.4, 0},
    {"backspace_deletes_the_selection", 2, "1[2,3]4", "\b", "1|4", 14, 0},
    {"backspace_in_front_of_leading_minus_beeps", 2, "|-5", "\b", "|-5", -5, 1},
    {"delete_key_removes_the_minus", 2, "|-5", "\x7f", "|5", 5, 0},
    {"ctrl_c_copies_the_selection", 2, "1[2,3]4", "\x03", "1[2,3]4", 12.34, 0, "x", "2,3"},
    {"ctrl_c_at_the_end_of_full_decimals_no_beep", 2, "12,34|", "\x03", "12,34|", 12.34, 0, "x", "x"},
    {"ctrl_x_cuts_the_selection", 2, "1[2],34", "\x18", "1|,34", 1.34, 0, "", "2"},
    {"ctrl_v_inside_full_decimals_keeps_the_last", 2, "12,3|4", "\x16", "12,35|4", 12.354, 0, "5"},
    {"pasted_text_is_not_filtered", 2, "|", "\x16", "ab-1|", 1, 0, "ab-1"},
    {"paste_takes_the_first_line", 2, "|", "\x16", "12|", 12, 0, "12\n34"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTest : public NumEditFixture, public ::testing::WithParamInterface<std::tuple<KeyCase, char>> { };

TEST_P(KeyTest, TypingGivesTextCaretValueAndBeeps)
{
    const auto& [c, separator] = GetParam();
    const bool dot = separator == '.';
    // The lambda captures dot, an ordinary variable, because a structured binding such as
    // separator cannot be captured before C++20.
    auto local = [dot](const char* s) { return dot ? swapSeparators(QString::fromUtf8(s)) : QString::fromUtf8(s); };
    // Separators, focus and decimals are set before the text: entering the box and changing the
    // decimals both rewrite it, so a start state set earlier would not survive.
    useSeparators(QLatin1Char(separator));
    focus(edit);
    edit->setDecimals(c.decimals);
    setState(edit, local(c.before));
    ui->clipboard = local(c.clipboardBefore);

    pressKeys(edit, local(c.keys));

    EXPECT_EQ(stateOf(edit), local(c.after));
    EXPECT_DOUBLE_EQ(edit->Value(), c.value);
    EXPECT_EQ(ui->beeps, c.beeps);
    EXPECT_EQ(ui->clipboard, local(c.clipboardAfter ? c.clipboardAfter : c.clipboardBefore));
    EXPECT_TRUE(edit->hasFocus());
}

// Each case runs twice, once per separator. GoogleTest requires unique names made of letters,
// digits and underscores, so case names must keep to these, and the suffix tells the two runs
// apart.
INSTANTIATE_TEST_SUITE_P(NumEdit, KeyTest, ::testing::Combine(::testing::ValuesIn(kKeyCases), ::testing::Values(',', '.')),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == ',' ? "_comma" : "_dot"); });

using KeyHandlerTest = NumEditFixture;

TEST_F(KeyHandlerTest, OnKeyPressSeesTheRawKeyAndMayReplaceOrCancelIt)
{
    QString seen;
    // The handler runs before the filter and gets the key by reference, so its replacement is what
    // gets typed, and a null character cancels the key without a beep.
    edit->setOnKeyPress([&](QObject* sender, QChar& key) {
        EXPECT_EQ(sender, edit);
        seen += key;
        if (key == QLatin1Char('x'))
            key = QLatin1Char('7');
        else if (key == QLatin1Char('5'))
            key = QChar();
    });
    focus(edit);
    setState(edit, QStringLiteral("|"));
    pressKeys(edit, QStringLiteral("1.x5a\b"));
    EXPECT_EQ(seen, QStringLiteral("1.x5a\b")); // the dot before it became the decimal separator
    // Step by step: "1", "1,", then "1,7" from the x; the 5 is cancelled, the a is refused, and
    // Backspace takes the 7.
    EXPECT_EQ(stateOf(edit), QStringLiteral("1,|"));
    EXPECT_EQ(ui->beeps, 1); // only the letter
}

TEST_F(KeyHandlerTest, OnKeyDownGetsKeyAndShiftAndMaySwallowTheKey)
{
    QList<QPair<int, Qt::KeyboardModifiers>> seen;
    edit->setOnKeyDown([&](QObject*, int& key, vcl::TShiftState shift) {
        seen.append({key, shift});
        // Zero swallows the key, so the 3 never reaches the text.
        if (key == Qt::Key_3)
            key = 0;
    });
    focus(edit);
    setState(edit, QStringLiteral("|"));
    QTest::keyClick(edit, Qt::Key_F3, Qt::ShiftModifier);
    pressKeys(edit, QStringLiteral("123"));
    EXPECT_EQ(stateOf(edit), QStringLiteral("12|"));
    // At least four, since QTest also sends the press of the Shift key itself.
    ASSERT_GE(seen.size(), 4);
    EXPECT_TRUE(seen.contains(qMakePair(int(Qt::Key_F3), Qt::KeyboardModifiers(Qt::ShiftModifier))));
    EXPECT_EQ(seen.last().first, int(Qt::Key_3));
}

TEST_F(KeyHandlerTest, ExceptionInAKeyHandlerReachesTheApplicationAndDropsTheKey)
{
    QStringList reported;
    vcl::TApplication::instance()->setOnException([&](QObject* sender, const std::exception& e) {
        EXPECT_EQ(sender, edit);
        reported << sys::exceptionMessage(e);
    });
    edit->setOnKeyPress([](QObject*, QChar& key) {
        if (key == QLatin1Char('2'))
            throw sys::Exception(QStringLiteral("no twos"));
    });
    focus(edit);
    setState(edit, QStringLiteral("|"));
    pressKeys(edit, QStringLiteral("123"));
    // Only the key whose handler threw is lost; the 3 after it is typed as usual.
    EXPECT_EQ(stateOf(edit), QStringLiteral("13|"));
    EXPECT_EQ(reported, QStringList{QStringLiteral("no twos")});
}

TEST_F(KeyHandlerTest, OnChangeFiresOncePerKeyThatChangesTheText)
{
    int changes = 0;
    focus(edit);
    setState(edit, QStringLiteral("12,3|4"));
    // Attached after setState, whose own text change would otherwise be counted.
    edit->setOnChange([&](QObject*) { ++changes; });
    pressKeys(edit, QStringLiteral("9a5"));
    EXPECT_EQ(stateOf(edit), QStringLiteral("12,39|"));
    // The 9 both inserts a digit and drops the 4, yet counts as one change. The a and the 5 are
    // refused and change nothing.
    EXPECT_EQ(changes, 1);
}

TEST_F(KeyHandlerTest, WhatDoesNotFitCannotBeTyped)
{
    edit->setFixedWidth(60);
    // Left alignment puts the first digit at the left edge, so that scrolling can be detected
    // there; with no decimals, only the width limits the typing.
    edit->setAlignment(TNumEdit::taLeftJustify);
    edit->setDecimals(0);
    QCoreApplication::processEvents();
    focus(edit);
    setState(edit, QStringLiteral("|"));
    pressKeys(edit, QStringLiteral("12345678901234567890"));

    const QString typed = edit->text();
    // The exact count depends on the font, so the test only asks that some digits fitted and that
    // some of the 20 did not.
    ASSERT_GE(typed.size(), 3);
    ASSERT_LT(typed.size(), 20);
    EXPECT_EQ(QStringLiteral("12345678901234567890").left(typed.size()), typed);
    EXPECT_EQ(ui->beeps, 20 - typed.size());
    // The first digit is still at the left edge: the text never scrolled.
    const QRect r = edit->contentsRect();
    // QLineEdit updates its scroll offset while painting, so without a repaint the position check
    // could use an old one.
    edit->repaint();
    EXPECT_EQ(edit->cursorPositionAt(QPoint(r.left() + 3, r.center().y())), 0);
    // The sign toggle cannot push the text out of the box either: it fits, or it is refused with a beep.
    const int beeps = ui->beeps;
    pressKeys(edit, QStringLiteral("-"));
    edit->repaint();
    if (edit->text() == typed)
        EXPECT_EQ(ui->beeps, beeps + 1);
    else
        EXPECT_EQ(edit->text(), QLatin1Char('-') + typed);
    EXPECT_EQ(edit->cursorPositionAt(QPoint(r.left() + 3, r.center().y())), 0);
    // Pasting takes as much as fits, without a beep.
    edit->selectAll();
    ui->clipboard = QStringLiteral("12345678901234567890");
    const int beepsBeforePaste = ui->beeps;
    pressKeys(edit, QStringLiteral("\x16"));
    // The pasted digits are cut at the same length as the typed ones.
    EXPECT_EQ(edit->text(), typed);
    EXPECT_EQ(ui->beeps, beepsBeforePaste);
}

TEST_F(KeyHandlerTest, ReadOnlyBoxOnlyCopies)
{
    focus(edit);
    setState(edit, QStringLiteral("[12,34]"));
    edit->setReadOnly(true);
    // A digit, minus, separator, Backspace, paste and cut are tried before the copy, which needs
    // the selection to have survived them.
    pressKeys(edit, QStringLiteral("5-,\b\x16\x18\x03"));
    EXPECT_EQ(edit->text(), QStringLiteral("12,34"));
    EXPECT_EQ(ui->clipboard, QStringLiteral("12,34"));
}

// The host's script mode types through the same handling as the keyboard.
TEST_F(KeyHandlerTest, TypeTextGoesThroughTheKeyHandling)
{
    QString seen;
    edit->setOnKeyPress([&](QObject*, QChar& key) { seen += key; });
    focus(edit);
    setState(edit, QStringLiteral("|"));
    edit->typeText(QStringLiteral("12.345x\b-"));
    // The 5 is refused as a third decimal and the x as a letter, Backspace turns 12,34 into 12,3,
    // and the minus then negates the number with the caret still at its end.
    EXPECT_EQ(stateOf(edit), QStringLiteral("-12,3|"));
    EXPECT_EQ(seen, QStringLiteral("12.345x\b-"));
    EXPECT_EQ(ui->beeps, 2); // the third decimal and the letter
}

} // namespace

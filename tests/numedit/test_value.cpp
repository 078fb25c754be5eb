// Value read from the text and written into it, with the locale's separators at the moment of use.
#include "NumEditFixture.h"

namespace {

// Checks the box in both directions: ParseTest sets a text and reads Value(), FormatTest sets a
// value and reads the text and the display. Each table row runs with the comma and with the dot as
// decimal separator, the texts being swapped and the numbers left as they are. The separators are
// global settings, so these two tests set them before touching the box. The remaining tests cover
// defaults, later changes of decimals and separators, design mode, writing while focused and
// access by property name.
struct ParseCase {
    const char* text; // written for a comma decimal separator; swapped for the dot
    double value;
};

// The first decimal separator counts and later ones are skipped, so "1,2,3" is 1.23. Thousands
// separators and letters are ignored, and a minus counts only as the very first character: "1-2"
// is 12.
const ParseCase kParseCases[] = {
    {"", 0}, {"-", 0}, {"-12", -12}, {"1-2", 12}, {"1.234,56", 1234.56}, {"1,2,3", 1.23}, {",5", 0.5}, {"5,", 5}, {"-,5", -0.5},
    {" -7 ", 7}, // a blank before the minus: the minus is not first, so it does not count
    {"abc", 0}, {"x1y2", 12}, {"-0", 0}, {"NumEdit1", 0}, // the component's name
    {"NumEdit12", 12}, // not the name: its digits count
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseTest : public NumEditFixture, public ::testing::WithParamInterface<std::tuple<ParseCase, char>> { };

TEST_P(ParseTest, ValueIsParsedFromTheText)
{
    const auto& [c, separator] = GetParam();
    useSeparators(QLatin1Char(separator));
    const QString text = separator == '.' ? swapSeparators(QString::fromUtf8(c.text)) : QString::fromUtf8(c.text);
    edit->setText(text);
    EXPECT_DOUBLE_EQ(edit->Value(), c.value) << text.toStdString();
    // -0.0 compares equal to 0, so the check above would accept it; only the sign bit shows the
    // difference for texts such as "-" and "-0".
    EXPECT_FALSE(std::signbit(edit->Value()) && edit->Value() == 0) << "no negative zero";
}

INSTANTIATE_TEST_SUITE_P(NumEdit, ParseTest, ::testing::Combine(::testing::ValuesIn(kParseCases), ::testing::Values(',', '.')));

struct FormatCase {
    double value;
    int decimals;
    const char* text; // written into the box (comma locale)
    const char* display; // shown unfocused with separators (comma decimal, dot thousands)
};

// Halves round away from zero, 2.5 to 3 and -2.5 to -3. 1.005 must give 1,01 although the nearest
// double lies just below it, so rounding the exact binary value is not enough. A value that rounds
// to zero loses its minus, and 999.995 carries into a new thousands group.
const FormatCase kFormatCases[] = {
    {0, 2, "0,00", "0,00"},
    {0, 0, "0", "0"},
    {1234.5, 2, "1234,50", "1.234,50"},
    {1234567, 0, "1234567", "1.234.567"},
    {-1234567.891, 2, "-1234567,89", "-1.234.567,89"},
    {999.995, 2, "1000,00", "1.000,00"},
    {2.5, 0, "3", "3"},
    {-2.5, 0, "-3", "-3"},
    {0.125, 2, "0,13", "0,13"},
    {1.005, 2, "1,01", "1,01"},
    {-0.001, 2, "0,00", "0,00"},
    {123, 3, "123,000", "123,000"},
    {12.75, 1, "12,8", "12,8"},
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.value << "/" << c.decimals; }

class FormatTest : public NumEditFixture, public ::testing::WithParamInterface<std::tuple<FormatCase, char>> { };

TEST_P(FormatTest, ValueIsWrittenInFixedPointAndDisplayedWithSeparators)
{
    const auto& [c, separator] = GetParam();
    const bool dot = separator == '.';
    auto local = [dot](const char* s) { return dot ? swapSeparators(QString::fromUtf8(s)) : QString::fromUtf8(s); };
    useSeparators(QLatin1Char(separator));
    // Decimals come first because setValue writes the text already rounded to them.
    edit->setDecimals(c.decimals);
    edit->setValue(c.value);
    EXPECT_EQ(edit->text(), local(c.text));
    EXPECT_EQ(edit->displayedText(), local(c.display));
    edit->setShowSeparator(false);
    EXPECT_EQ(edit->displayedText(), local(c.text));
}

INSTANTIATE_TEST_SUITE_P(NumEdit, FormatTest, ::testing::Combine(::testing::ValuesIn(kFormatCases), ::testing::Values(',', '.')));

using ValueTest = NumEditFixture;

TEST_F(ValueTest, NewBoxIsEmptyAndCountsAsZero)
{
    TNumEdit box;
    EXPECT_EQ(box.text(), QString());
    EXPECT_EQ(box.Value(), 0);
    EXPECT_EQ(box.Decimals(), 2);
    EXPECT_EQ(box.Alignment(), TNumEdit::taRightJustify);
    EXPECT_TRUE(box.ShowSeparator());
    EXPECT_EQ(box.displayedText(), QStringLiteral("0,00"));
    EXPECT_EQ(box.MinValue(), 0);
    EXPECT_EQ(box.MaxValue(), 0);
}

TEST_F(ValueTest, ChangingDecimalsRewritesTheTextAtOnce)
{
    edit->setText(QStringLiteral("12,75"));
    edit->setDecimals(0);
    EXPECT_EQ(edit->text(), QStringLiteral("13"));
    // The number is taken from the current text, so the digits rounded away at 0 decimals do not
    // come back: 13,000, not 12,750.
    edit->setDecimals(3);
    EXPECT_EQ(edit->text(), QStringLiteral("13,000"));
}

TEST_F(ValueTest, SeparatorsAreReadAtTheMomentOfUse)
{
    edit->setValue(1234.5);
    EXPECT_EQ(edit->text(), QStringLiteral("1234,50"));
    useSeparators(QLatin1Char('.'));
    EXPECT_DOUBLE_EQ(edit->Value(), 123450); // the comma is now just a thousands separator
    EXPECT_EQ(edit->displayedText(), QStringLiteral("123,450.00"));
}

TEST_F(ValueTest, DesignModeShowsTheNameForZero)
{
    edit->setDesignMode(true);
    edit->setValue(0);
    EXPECT_EQ(edit->text(), QStringLiteral("NumEdit1"));
    EXPECT_EQ(edit->Value(), 0);
    EXPECT_EQ(edit->displayedText(), QStringLiteral("NumEdit1"));
    edit->setValue(5);
    EXPECT_EQ(edit->text(), QStringLiteral("5,00"));
    edit->setDesignMode(false);
    edit->setValue(0);
    EXPECT_EQ(edit->text(), QStringLiteral("0,00"));
    edit->setText(QStringLiteral("NumEdit1"));
    // Outside design mode the name still reads as zero, but the display shows a formatted number
    // instead of it.
    EXPECT_EQ(edit->Value(), 0);
    EXPECT_EQ(edit->displayedText(), QStringLiteral("0,00"));
}

TEST_F(ValueTest, WritingValueWhileFocusedSelectsAll)
{
    focus(edit);
    setState(edit, QStringLiteral("1|2"));
    edit->setValue(7);
    EXPECT_EQ(stateOf(edit), QStringLiteral("[7,00]"));
}

TEST_F(ValueTest, PropertiesAreReachableByName)
{
    // Window layouts set the box through its properties.
    EXPECT_TRUE(edit->setProperty("Decimals", 0));
    // setProperty returns true only for a declared property, so a renamed one fails here. Decimals
    // is already 0, which is why the text below has no ",00".
    EXPECT_TRUE(edit->setProperty("Value", 1234));
    EXPECT_TRUE(edit->setProperty("Alignment", QVariant::fromValue(TNumEdit::taCenter)));
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    EXPECT_EQ(edit->Alignment(), TNumEdit::taCenter);
    EXPECT_EQ(edit->property("Value").toDouble(), 1234);
}

} // namespace

// What the box draws: unfocused, the formatted number (thousands separators when shown), placed by its
// alignment; focused, the raw text being edited. The drawn text is compared with the expected text
// rendered in the same font and colours, ink against ink.
#include "NumEditFixture.h"

#include <QImage>
#include <QPainter>
#include <QPalette>

namespace {

// Bounding box of the pixels that differ from the background inside an area.
QRect inkBox(const QImage& image, const QRect& area, QRgb background)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The text as the platform draws it in the given font and colours, on a plain background.
QImage renderText(const QString& text, const QFont& font, QColor ink, QColor background)
{
    const QFontMetrics fm(font);
    QImage image(fm.horizontalAdvance(text) + 20, fm.height() + 20, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QPoint(10, 10 + fm.ascent()), text);
    return image;
}

class PaintTest : public NumEditFixture {
protected:
    // The text area of the box, clear of its frame.
    QRect textArea() const { return edit->rect().adjusted(3, 3, -3, -3); }

    QImage grabBox() const { return edit->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Ink of the drawn text in the box, and whether it matches the expected text pixel for pixel.
    ::testing::AssertionResult draws(const QString& expected, QRect* where = nullptr) const
    {
        const QImage shot = grabBox();
        const QRgb background = edit->palette().color(QPalette::Base).rgb();
        const QRect ink = inkBox(shot, textArea(), background);
        const QImage ref = renderText(expected, edit->font(), edit->palette().color(QPalette::Text), edit->palette().color(QPalette::Base));
        const QRect refInk = inkBox(ref, ref.rect(), background);
        if (where)
            *where = ink;
        if (ink.size() != refInk.size())
            return ::testing::AssertionFailure() << "ink " << ink.width() << "x" << ink.height() << ", expected text ink " << refInk.width() << "x"
                                                 << refInk.height();
        if (shot.copy(ink) != ref.copy(refInk))
            return ::testing::AssertionFailure() << "drawn pixels differ from the expected text";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PaintTest, UnfocusedBoxDrawsTheFormattedNumber)
{
    focus(plain);
    edit->setDecimals(0);
    edit->setText(QStringLiteral("1234"));
    EXPECT_TRUE(draws(QStringLiteral("1.234")));
    EXPECT_FALSE(draws(QStringLiteral("1234"))); // the check tells the raw text from the formatted one

    edit->setShowSeparator(false);
    EXPECT_TRUE(draws(QStringLiteral("1234")));

    edit->setShowSeparator(true);
    edit->setDecimals(2);
    EXPECT_TRUE(draws(QStringLiteral("1.234,00")));

    useSeparators(QLatin1Char('.'));
    edit->setText(QStringLiteral("1234.5"));
    EXPECT_TRUE(draws(QStringLiteral("1,234.50")));
}

TEST_F(PaintTest, EmptyBoxShowsZeroAndDesignModeShowsTheName)
{
    focus(plain);
    edit->setText(QString());
    EXPECT_TRUE(draws(QStringLiteral("0,00")));
    edit->setDesignMode(true);
    edit->setValue(0);
    EXPECT_TRUE(draws(QStringLiteral("NumEdit1")));
}

TEST_F(PaintTest, FocusedBoxDrawsTheRawText)
{
    edit->setDecimals(0);
    focus(edit);
    edit->setReadOnly(true); // no caret: only the text is drawn on the panel
    setState(edit, QStringLiteral("1234|"));
    EXPECT_TRUE(draws(QStringLiteral("1234")));
    EXPECT_FALSE(draws(QStringLiteral("1.234")));
}

TEST_F(PaintTest, AlignmentPlacesTheDisplay)
{
    focus(plain);
    edit->setDecimals(0);
    edit->setValue(7);
    const QRect area = textArea();
    QRect ink;

    edit->setAlignment(TNumEdit::taLeftJustify);
    ASSERT_TRUE(draws(QStringLiteral("7"), &ink));
    EXPECT_LT(ink.left() - area.left(), 6);

    edit->setAlignment(TNumEdit::taRightJustify);
    ASSERT_TRUE(draws(QStringLiteral("7"), &ink));
    EXPECT_LT(area.right() - ink.right(), 6);

    edit->setAlignment(TNumEdit::taCenter);
    ASSERT_TRUE(draws(QStringLiteral("7"), &ink));
    EXPECT_LE(std::abs((ink.left() - area.left()) - (area.right() - ink.right())), 3);
}

TEST_F(PaintTest, DisplayDoesNotMoveWhenTheFocusArrives)
{
    // The formatted display sits exactly where the platform edit draws the same text, so entering a box
    // whose text needs no formatting changes nothing on screen but the caret and the selection.
    edit->setReadOnly(true); // no caret
    edit->setDecimals(0);
    for (TNumEdit::TAlignment a : {TNumEdit::taLeftJustify, TNumEdit::taRightJustify, TNumEdit::taCenter}) {
        edit->setAlignment(a);
        focus(plain);
        edit->setValue(42);
        const QImage unfocused = grabBox().copy(textArea());
        focus(edit);
        edit->deselect();
        // The text area only: the frame shows the focus.
        EXPECT_EQ(grabBox().copy(textArea()), unfocused) << "alignment " << int(a);
    }
}

TEST_F(PaintTest, DisabledBoxDrawsInTheDisabledTextColour)
{
    focus(plain);
    edit->setDecimals(0);
    edit->setValue(5);
    edit->setEnabled(false);
    const QImage shot = grabBox();
    const QColor disabled = edit->palette().color(QPalette::Disabled, QPalette::Text);
    const QRgb background = edit->palette().color(QPalette::Disabled, QPalette::Base).rgb();
    const QRect ink = inkBox(shot, textArea(), background);
    ASSERT_FALSE(ink.isEmpty());
    const QImage ref = renderText(QStringLiteral("5"), edit->font(), disabled, QColor::fromRgb(background));
    EXPECT_EQ(shot.copy(ink), ref.copy(inkBox(ref, ref.rect(), background)));
}

} // namespace

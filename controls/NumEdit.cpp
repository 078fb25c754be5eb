#include "NumEdit.h"

#include "vcl/Services.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHideEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

namespace {

// Characters of the keyboard driver that the box deals with itself.
constexpr char16_t kCopy = 3, kBackspace = 8, kEnter = 13, kPaste = 22, kCut = 24, kEscape = 27, kDelete = 127;

// The platform edit's inner spacing between the text area and the text, kept so that the unfocused
// display puts the digits exactly where the edit draws them while focused.
constexpr int kHorizontalMargin = 2;

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

enum class KeyKind {
    Platform, // not a typed character: navigation, Delete, shortcuts; the edit handles it
    Typed, // one or more typed characters (printable text or a control character)
    Dropped, // Alt+character: a menu accelerator, never text
};

// What a key press types, the way the keyboard driver turns key presses into characters: printable
// text, Backspace as 8, Ctrl+letter as the control codes 1..26, Ctrl+Backspace as 127, Enter as 13 and
// Esc as 27.
KeyKind classify(const QKeyEvent* e, QString& chars)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = e->key();
    chars.clear();
    if (key == Qt::Key_Backspace) {
        if (mods == Qt::NoModifier) {
            chars = QChar(kBackspace);
            return KeyKind::Typed;
        }
        if (mods == Qt::ControlModifier) {
            chars = QChar(kDelete);
            return KeyKind::Typed;
        }
        return KeyKind::Platform;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        chars = QChar(kEnter);
        return KeyKind::Typed;
    }
    if (key == Qt::Key_Escape) {
        chars = QChar(kEscape);
        return KeyKind::Typed;
    }
    if (mods == Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            chars = QChar(char16_t(key - Qt::Key_A + 1));
            return KeyKind::Typed;
        }
        return KeyKind::Platform;
    }
    const QString text = e->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return KeyKind::Platform;
    // Ctrl+Alt is AltGr on some keyboards and types a character; Alt (or the system key) alone is an
    // accelerator.
    if ((mods & (Qt::AltModifier | Qt::MetaModifier)) && !(mods & Qt::ControlModifier))
        return KeyKind::Dropped;
    chars = text;
    return KeyKind::Typed;
}

// The key press and its text for one character, as typeText delivers it.
QKeyEvent makeKeyEvent(QEvent::Type type, QChar c)
{
    const char16_t u = c.unicode();
    if (u == kBackspace)
        return QKeyEvent(type, Qt::Key_Backspace, Qt::NoModifier, QString(c));
    if (u == kEnter)
        return QKeyEvent(type, Qt::Key_Return, Qt::NoModifier, QString(c));
    if (u == kEscape)
        return QKeyEvent(type, Qt::Key_Escape, Qt::NoModifier, QString(c));
    if (u >= 1 && u <= 26)
        return QKeyEvent(type, Qt::Key_A + (u - 1), Qt::ControlModifier, QString(c));
    int key = Qt::Key_unknown;
    if (u >= 0x20 && u < 0x7f)
        key = QChar(u).toUpper().unicode(); // Qt's key codes for ASCII are the upper-case characters
    return QKeyEvent(type, key, Qt::NoModifier, QString(c));
}

// Rounds a plain decimal digit string ("1234.5678", no sign) to the given number of decimals, halves
// away from zero, and pads it with zeros.
QString roundDecimalString(const QString& digits, int decimals)
{
    QString intPart = digits, frac;
    const int dot = digits.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        intPart = digits.left(dot);
        frac = digits.mid(dot + 1);
    }
    if (frac.size() > decimals) {
        const bool up = frac.at(decimals) >= QLatin1Char('5');
        frac.truncate(decimals);
        if (up) {
            QString all = intPart + frac;
            int i = all.size() - 1;
            for (; i >= 0; --i) {
                if (all[i] == QLatin1Char('9')) {
                    all[i] = QLatin1Char('0');
                } else {
                    all[i] = QChar(all[i].unicode() + 1);
                    break;
                }
            }
            if (i < 0)
                all.prepend(QLatin1Char('1'));
            intPart = all.left(all.size() - decimals);
            frac = all.right(decimals);
        }
    }
    while (frac.size() < decimals)
        frac += QLatin1Char('0');
    return decimals > 0 ? intPart + QLatin1Char('.') + frac : intPart;
}

// The value with the given decimals, the given decimal separator and, if grouping, thousands separators.
// The value is taken at its shortest exact decimal form first, so that 1.005 rounds to 1.01 as typed,
// and a result that shows as zero never carries a minus sign.
QString formatNumber(double value, int decimals, QChar decimalSep, bool grouping, QChar thousandSep)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const bool negative = value < 0;
    QString s = roundDecimalString(QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest), decimals);
    QString intPart = s, frac;
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        intPart = s.left(dot);
        frac = s.mid(dot + 1);
    }
    if (grouping) {
        for (int i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, thousandSep);
    }
    QString out = intPart;
    if (decimals > 0)
        out += decimalSep + frac;
    const bool allZero = std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); });
    if (negative && !allZero)
        out.prepend(QLatin1Char('-'));
    return out;
}

} // namespace

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent)
{
    QLineEdit::setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Input methods would commit text past the keystroke filter.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (onChange_)
            fire([this] { onChange_(this); });
    });
}

TNumEdit::~TNumEdit() = default;

bool TNumEdit::fire(const std::function<void()>& handler) { return vcl::TApplication::instance()->dispatch(this, handler); }

void TNumEdit::setAlignment(TAlignment value)
{
    if (value == alignment_)
        return;
    alignment_ = value;
    const Qt::Alignment h = value == taLeftJustify ? Qt::AlignLeft : value == taCenter ? Qt::AlignHCenter : Qt::AlignRight;
    QLineEdit::setAlignment(h | Qt::AlignVCenter);
    if (hasFocus())
        selectAll();
    update();
}

void TNumEdit::setDecimals(int value)
{
    decimals_ = qBound(0, value, 255);
    setValue(Value());
}

void TNumEdit::setShowSeparator(bool value)
{
    if (value == showSeparator_)
        return;
    showSeparator_ = value;
    update();
}

void TNumEdit::setDesignMode(bool value)
{
    designMode_ = value;
    update();
}

double TNumEdit::Value() const
{
    const QString t = text();
    if (t == objectName())
        return 0;
    const sys::TFormatSettings& fs = vcl::FormatSettings();
    QString digits = QStringLiteral("0");
    bool hasSeparator = false;
    for (const QChar c : t) {
        if (isDigit(c)) {
            digits += c;
        } else if (c == fs.DecimalSeparator && !hasSeparator) {
            digits += c;
            hasSeparator = true;
        }
    }
    double v = 0;
    if (digits.endsWith(fs.DecimalSeparator))
        digits += QLatin1Char('0');
    if (!sys::TryStrToFloat(digits, v, fs))
        v = HUGE_VAL; // only a digit run beyond the range of a double fails to convert
    if (digits != QLatin1String("0") && t.startsWith(QLatin1Char('-')) && v != 0)
        v = -v;
    return v;
}

QString TNumEdit::fixedText(double value) const
{
    if (value == 0 && designMode_)
        return objectName();
    const sys::TFormatSettings& fs = vcl::FormatSettings();
    return formatNumber(value, decimals_, fs.DecimalSeparator, false, fs.ThousandSeparator);
}

void TNumEdit::writeText(double value) { setText(fixedText(value)); }

void TNumEdit::setValue(double value)
{
    writeText(value);
    if (hasFocus())
        selectAll();
    update();
}

QString TNumEdit::displayedText() const
{
    const double v = Value();
    if (v == 0 && designMode_)
        return objectName();
    const sys::TFormatSettings& fs = vcl::FormatSettings();
    return formatNumber(v, decimals_, fs.DecimalSeparator, showSeparator_, fs.ThousandSeparator);
}

// The rectangle the platform edit lays its text line out in.
QRect TNumEdit::textLineRect() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    return r.adjusted(kHorizontalMargin, 0, -kHorizontalMargin, 0);
}

// The box does not scroll sideways: a text that is wider than the text line cannot be typed.
bool TNumEdit::fits(const QString& text) const { return qRound(QFontMetricsF(font()).horizontalAdvance(text)) + 1 <= textLineRect().width(); }

void TNumEdit::replaceText(const QString& text, int caret)
{
    if (text != this->text()) {
        setText(text);
        setModified(true);
    }
    setCursorPosition(caret);
}

void TNumEdit::copyToClipboard()
{
    if (hasSelectedText() && echoMode() == Normal)
        vcl::ui().setClipboardText(selectedText());
}

void TNumEdit::cutToClipboard()
{
    if (isReadOnly() || !hasSelectedText() || echoMode() != Normal)
        return;
    vcl::ui().setClipboardText(selectedText());
    del();
}

// Pasted text is never filtered; only its first line is taken, and only as much of it as fits in the box.
void TNumEdit::pasteFromClipboard()
{
    if (isReadOnly())
        return;
    QString clip = vcl::ui().clipboardText();
    const int lineEnd = clip.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0)
        clip.truncate(lineEnd);
    const QString t = text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? selectedText().size() : 0;
    const int room = maxLength() - (t.size() - length);
    if (clip.size() > room)
        clip.truncate(qMax(0, room));
    int lo = 0, hi = int(clip.size()); // the longest prefix that fits
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (fits(QString(t).replace(start, length, clip.left(mid))))
            lo = mid;
        else
            hi = mid - 1;
    }
    clip.truncate(lo);
    if (clip.isEmpty() && length == 0)
        return;
    replaceText(QString(t).replace(start, length, clip), start + clip.size());
}

void TNumEdit::keyPressEvent(QKeyEvent* e)
{
    if (onKeyDown_) {
        int key = e->key();
        if (!fire([&] { onKeyDown_(this, key, e->modifiers()); }) || key == 0) {
            e->accept();
            return;
        }
    }
    QString chars;
    switch (classify(e, chars)) {
    case KeyKind::Dropped:
        e->ignore();
        return;
    case KeyKind::Platform:
        if (e->matches(QKeySequence::Copy)) {
            copyToClipboard();
        } else if (e->matches(QKeySequence::Cut)) {
            cutToClipboard();
        } else if (e->matches(QKeySequence::Paste)) {
            pasteFromClipboard();
        } else {
            QLineEdit::keyPressEvent(e);
            return;
        }
        e->accept();
        return;
    case KeyKind::Typed:
        break;
    }
    e->accept();
    for (QChar c : chars) {
        if (onKeyPress_ && (!fire([&] { onKeyPress_(this, c); }) || c.isNull()))
            continue;
        if (c == QChar(kEnter) || c == QChar(kEscape)) {
            // Enter and Esc belong to the window (default and cancel buttons, moving on): pass them up.
            QLineEdit::keyPressEvent(e);
            return;
        }
        keyPressed(c);
    }
}

// The four steps a typed character goes through: the filter, the sign toggle, the decimal separator and
// the decimal limit. Each may cancel the key; what remains is inserted at the caret.
void TNumEdit::keyPressed(QChar key)
{
    if (isReadOnly()) {
        if (key == QChar(kCopy))
            copyToClipboard();
        return;
    }
    const sys::TFormatSettings& fs = vcl::FormatSettings();
    const QChar dec = fs.DecimalSeparator;
    QString t = text();
    const bool someSelected = hasSelectedText();
    int caret = someSelected ? selectionStart() : cursorPosition();
    int selLength = someSelected ? selectedText().size() : 0;
    const bool allSelected = selLength == t.size();
    const char16_t u = key.unicode();
    const bool clipboardOrBackspace = u == kCopy || u == kBackspace || u == kPaste || u == kCut;

    // 1. Filter.
    if (key == QLatin1Char(',') || key == QLatin1Char('.'))
        key = dec;
    const bool allowedKey = clipboardOrBackspace || isDigit(key) || key == QLatin1Char(',') || key == QLatin1Char('-') || key == QLatin1Char('.') || key == dec;
    const bool notInFrontOfMinus = !(Value() < 0) || caret != 0 || someSelected || key == QLatin1Char('-');
    const bool separatorAllowed = key != dec || decimals_ > 0;
    if (!(allowedKey && notInFrontOfMinus && separatorAllowed)) {
        vcl::ui().beep();
        return;
    }

    // 2. Sign toggle: '-' anywhere flips the sign unless it replaces the whole text.
    if (key == QLatin1Char('-') && !allSelected) {
        const double v = Value();
        QString toggled = t;
        if (v > 0)
            toggled.prepend(QLatin1Char('-'));
        else if (v < 0)
            toggled.remove(0, 1);
        if (toggled.size() > t.size() && (!fits(toggled) || toggled.size() > maxLength())) {
            vcl::ui().beep();
            return;
        }
        replaceText(toggled, qBound(0, caret + int(toggled.size() - t.size()), int(toggled.size())));
        return;
    }

    // 3. Decimal separator: jump past an existing one, or cut the text so that at most Decimals digits
    // follow the new one.
    if (key == dec) {
        const int sep = t.indexOf(dec);
        if (sep >= 0 && !allSelected) {
            setCursorPosition(sep + 1);
            return;
        }
        if (!allSelected && caret + decimals_ < t.size()) {
            t.truncate(caret + decimals_);
            selLength = 0;
        }
    }

    // 4. Decimal limit: with the decimal part full, a digit typed inside it takes the place of the last
    // one, and at the end it is refused. Backspace and the clipboard keys are not typing digits and are
    // left alone: they neither drop a digit nor beep.
    if (!clipboardOrBackspace && key != dec) {
        const int sep = t.indexOf(dec);
        if (sep >= 0 && caret >= sep + 1 && t.size() - sep - 1 >= decimals_ && selLength == 0) {
            if (caret < t.size()) {
                t.chop(1);
            } else {
                vcl::ui().beep();
                return;
            }
        }
    }

    // The key that remains goes to the edit.
    switch (u) {
    case kCopy:
        copyToClipboard();
        return;
    case kPaste:
        pasteFromClipboard();
        return;
    case kCut:
        cutToClipboard();
        return;
    case kBackspace:
        backspace();
        return;
    default:
        break;
    }
    const QString result = QString(t).replace(caret, selLength, key);
    if (result.size() > maxLength() || !fits(result)) {
        vcl::ui().beep();
        return;
    }
    replaceText(result, caret + 1);
}

void TNumEdit::keyReleaseEvent(QKeyEvent* e)
{
    if (onKeyUp_) {
        int key = e->key();
        if (!fire([&] { onKeyUp_(this, key, e->modifiers()); }) || key == 0) {
            e->accept();
            return;
        }
    }
    QLineEdit::keyReleaseEvent(e);
}

void TNumEdit::typeText(const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press = makeKeyEvent(QEvent::KeyPress, c);
        QCoreApplication::sendEvent(this, &press);
        QKeyEvent release = makeKeyEvent(QEvent::KeyRelease, c);
        QCoreApplication::sendEvent(this, &release);
    }
}

// Focus entry shows the raw number for editing and selects it. Getting the focus back with the window's
// activation or after a popup is not an entry: the user never left the box.
void TNumEdit::focusInEvent(QFocusEvent* e)
{
    const bool windowOnly = e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason;
    if (restoringFocus_ || (windowOnly && entered_)) {
        QLineEdit::focusInEvent(e);
        return;
    }
    entered_ = true;
    focusedByMouse_ = e->reason() == Qt::MouseFocusReason;
    writeText(Value());
    QLineEdit::focusInEvent(e);
    if (onEnter_)
        fire([this] { onEnter_(this); });
    selectAll();
    update();
}

// Focus exit runs the range check. The check keeps the focus by taking it back at once, before the widget
// that was getting it has been told; that widget sees only a focus-out, which a TNumEdit ignores (it was
// never entered), so nothing runs there.
void TNumEdit::focusOutEvent(QFocusEvent* e)
{
    const Qt::FocusReason reason = e->reason();
    if (!entered_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        QLineEdit::focusOutEvent(e);
        update();
        return;
    }
    if (inRangeCheck_) {
        // The out-of-range handler moved the focus on: let it go.
        entered_ = false;
        QLineEdit::focusOutEvent(e);
        update();
        return;
    }
    const double v = Value();
    const bool checked = minValue_ != 0 || maxValue_ != 0;
    const bool canStay = isVisible() && isEnabled();
    QLineEdit::focusOutEvent(e);
    if (!checked || (minValue_ <= v && v <= maxValue_) || !canStay) {
        entered_ = false;
        update();
        if (onExit_)
            fire([this] { onExit_(this); });
        return;
    }
    inRangeCheck_ = true;
    restoringFocus_ = true;
    setFocus(Qt::OtherFocusReason);
    restoringFocus_ = false;
    selectAll();
    if (onOutOfRange_)
        fire([this] { onOutOfRange_(this); });
    else
        vcl::ui().beep();
    inRangeCheck_ = false;
}

void TNumEdit::mousePressEvent(QMouseEvent* e)
{
    const bool clickGaveFocus = focusedByMouse_;
    focusedByMouse_ = false;
    // The focus entry already selected everything; with dragging enabled the platform edit would take a
    // click into a selection as the start of a drag and drop the selection on release.
    if (clickGaveFocus && e->button() == Qt::LeftButton)
        deselect();
    QLineEdit::mousePressEvent(e);
    if (clickGaveFocus && e->button() == Qt::LeftButton)
        selectAll();
    if (onMouseDown_) {
        const QPoint p = e->position().toPoint();
        fire([&] { onMouseDown_(this, e->button(), e->modifiers(), p.x(), p.y()); });
    }
}

void TNumEdit::mouseReleaseEvent(QMouseEvent* e)
{
    QLineEdit::mouseReleaseEvent(e);
    const QPoint p = e->position().toPoint();
    if (onMouseUp_)
        fire([&] { onMouseUp_(this, e->button(), e->modifiers(), p.x(), p.y()); });
    if (e->button() == Qt::LeftButton && rect().contains(p) && onClick_)
        fire([this] { onClick_(this); });
}

void TNumEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    QLineEdit::mouseDoubleClickEvent(e);
    if (onDblClick_)
        fire([this] { onDblClick_(this); });
}

void TNumEdit::mouseMoveEvent(QMouseEvent* e)
{
    QLineEdit::mouseMoveEvent(e);
    if (onMouseMove_) {
        const QPoint p = e->position().toPoint();
        fire([&] { onMouseMove_(this, e->modifiers(), p.x(), p.y()); });
    }
}

void TNumEdit::contextMenuEvent(QContextMenuEvent* e)
{
    bool handled = false;
    if (onContextPopup_ && (!fire([&] { onContextPopup_(this, e->pos(), handled); }) || handled)) {
        e->accept();
        return;
    }
    QLineEdit::contextMenuEvent(e);
}

// A box hidden with its window is left without an exit (closing a window runs no exit handler); when the
// window shows again and gives it the focus, that is a new entry.
void TNumEdit::hideEvent(QHideEvent* e)
{
    if (!e->spontaneous()) {
        entered_ = false;
        focusedByMouse_ = false;
    }
    QLineEdit::hideEvent(e);
}

void TNumEdit::paintEvent(QPaintEvent* e)
{
    if (hasFocus()) {
        QLineEdit::paintEvent(e);
        return;
    }
    paintDisplay();
}

// The unfocused display: the platform edit's panel, and the formatted number where the edit would put
// its text, clipped to the text area.
void TNumEdit::paintDisplay()
{
    QPainter p(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    p.setClipRect(r);

    const QString s = displayedText();
    const QFontMetrics fm(font());
    const int lineHeight = qMax(fm.boundingRect(s).height(), fm.height());
    const int top = r.y() + (r.height() - lineHeight + 1) / 2;
    const int lineLeft = r.x() + kHorizontalMargin;
    const int lineWidth = r.width() - 2 * kHorizontalMargin;
    const int used = qRound(QFontMetricsF(font()).horizontalAdvance(s)) + 1;
    int x = lineLeft;
    if (alignment_ == taRightJustify)
        x = lineLeft + lineWidth - used - 1;
    else if (alignment_ == taCenter)
        x = lineLeft - (used - lineWidth) / 2;
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QPoint(x, top + fm.ascent()), s);
}

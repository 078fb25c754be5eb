// The numeric edit's text handling on arbitrary text: reading Value from any text, writing it back,
// typing any characters through the key handling, pasting, the range check on leaving, and the
// unfocused display.
// Input: byte 0 Decimals; byte 1 flags (decimal separator, read-only, alignment, design mode, show
// separator, range check, paint, focus); bytes 2..17 MinValue and MaxValue (raw doubles); the rest is
// UTF-8 text split at the first two 0x1F bytes into: the text set in code, the clipboard, the keys typed
// (the first 64).
// One control, in one shown window, serves every input.
#include "controls/NumEdit.h"

#include "vcl/Services.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class QuietUi : public vcl::TUiServices {
public:
    void beep() override { }
    void setClipboardText(const QString& text) override { clipboard = text; }
    QString clipboardText() override { return clipboard; }
    QString clipboard;
};

QuietUi* g_ui = nullptr;
QWidget* g_window = nullptr;
TNumEdit* g_edit = nullptr;

QByteArray part(const uint8_t* data, size_t size, size_t& pos)
{
    size_t end = pos;
    while (end < size && data[end] != 0x1f)
        ++end;
    QByteArray out(reinterpret_cast<const char*>(data + pos), qsizetype(end - pos));
    pos = end < size ? end + 1 : end;
    return out;
}

} // namespace

// Fontconfig keeps what it allocates for a font pattern the first time a font is matched, and never
// frees it: a library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qargc = 1;
    static char arg0[] = "fuzz-numedit";
    static char* qargv[] = {arg0, nullptr};
    (void)argc;
    (void)argv;
    new QApplication(qargc, qargv); // lives for the whole run
    auto ui = std::make_unique<QuietUi>();
    g_ui = ui.get();
    vcl::setUiServices(std::move(ui));
    g_window = new QWidget;
    g_edit = new TNumEdit(g_window);
    g_edit->setObjectName(QStringLiteral("NumEdit1"));
    g_edit->setGeometry(10, 10, 160, 24);
    g_window->resize(200, 60);
    g_window->show();
    g_window->activateWindow();
    QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 18 || size > 2048)
        return 0;
    const int decimals = data[0];
    const uint8_t flags = data[1];
    double minValue, maxValue;
    std::memcpy(&minValue, data + 2, sizeof minValue);
    std::memcpy(&maxValue, data + 10, sizeof maxValue);
    size_t pos = 18;
    const QString text = QString::fromUtf8(part(data, size, pos));
    const QString clipboard = QString::fromUtf8(part(data, size, pos));
    // The box holds some twenty characters: a few dozen keys reach every state of it.
    const QString keys = QString::fromUtf8(reinterpret_cast<const char*>(data + pos), qsizetype(size - pos)).left(64);

    sys::TFormatSettings& fs = vcl::FormatSettings();
    fs.DecimalSeparator = (flags & 1) ? QLatin1Char('.') : QLatin1Char(',');
    fs.ThousandSeparator = (flags & 1) ? QLatin1Char(',') : QLatin1Char('.');

    TNumEdit* e = g_edit;
    // Back to a fresh control: no focus, no handlers, default properties.
    if (e->hasFocus())
        e->clearFocus();
    e->setReadOnly(false);
    e->setDesignMode(false);
    e->setMinValue(0);
    e->setMaxValue(0);
    e->setText(QString());
    e->setDecimals(decimals);
    e->setReadOnly(flags & 2);
    e->setAlignment(TNumEdit::TAlignment((flags >> 2) % 3));
    e->setDesignMode(flags & 8);
    e->setShowSeparator(flags & 16);
    if (flags & 32) {
        e->setMinValue(minValue);
        e->setMaxValue(maxValue);
    }
    g_ui->clipboard = clipboard;

    e->setText(text);
    const double v = e->Value();
    (void)e->displayedText();

    if (flags & 128) {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(e, &in);
    }
    e->setCursorPosition(int(keys.size() % (e->text().size() + 1)));
    e->typeText(keys);
    (void)e->Value();
    (void)e->displayedText();
    if (flags & 128) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(e, &out);
    }
    if (flags & 64) {
        QImage img(e->size(), QImage::Format_ARGB32);
        e->render(&img);
    }

    // Writing a value and reading it back gives it again, rounded to the decimals shown.
    if (std::isfinite(v) && std::fabs(v) < 1e15 && decimals <= 6) {
        e->setValue(v);
        const double back = e->Value();
        const double tolerance = 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(v) * 1e-15;
        if (!(std::fabs(back - v) <= tolerance)) {
            std::fprintf(stderr, "Value %.17g with %d decimals reads back as %.17g (text \"%s\")\n", v, decimals, back, qPrintable(e->text()));
            std::abort();
        }
    }
    return 0;
}

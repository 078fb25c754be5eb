#include "Script.h"

#include "Host.h"

#include "report/Archive.h"
#include "report/Report.h"
#include "vcl/Busy.h"
#include "vcl/ScriptedUi.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

namespace {

[[noreturn]] void error(const QString& why) { throw std::runtime_error(why.toStdString()); }

// A line whose arguments the verb does not take fails with how the verb is written.
[[noreturn]] void usage(const char* text) { error(QString::fromUtf8(text)); }

// The text a key press carries, as QTest gives it for the keys it knows: the ASCII character of a
// printable key (letters in lower case), the control character of Backspace, Tab, Return and Escape, and
// none for the others (F3, arrows, keys without a character), which QTest's own table would refuse.
QString keyText(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    default:
        break;
    }
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return QString(QChar(char16_t(key))).toLower();
    return QString();
}

bool anyGenerating()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        for (report::TppReport* r : w->findChildren<report::TppReport*>())
            if (r->Generating())
                return true;
    return false;
}

QString textOf(QObject* o)
{
    if (auto* e = qobject_cast<QLineEdit*>(o))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(o))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return b->text();
    if (auto* c = qobject_cast<QComboBox*>(o))
        return c->currentText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(o))
        return p->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(o))
        return t->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(o))
        return g->title();
    if (auto* a = qobject_cast<QAction*>(o))
        return a->text();
    if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
        return w->windowTitle();
    return o->property("text").toString();
}

} // namespace

ScriptRunner::ScriptRunner(Host& host, QStringList lines, QWidget* mainWindow) : host_(host), lines_(std::move(lines)), mainWindow_(mainWindow)
{
    qApp->installEventFilter(this);
    clock_.start();
}

void ScriptRunner::start() { QTimer::singleShot(0, this, &ScriptRunner::step); }

bool ScriptRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w != mainWindow_ && !qobject_cast<QMenu*>(w)) {
            shown_.removeAll(w);
            shown_.append(w);
        }
    }
    return QObject::eventFilter(watched, event);
}

QWidget* ScriptRunner::activeWindow() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    for (auto it = shown_.crbegin(); it != shown_.crend(); ++it)
        if (*it && (*it)->isVisible())
            return *it;
    return mainWindow_;
}

QObject* ScriptRunner::find(const QString& name) const
{
    QWidget* w = activeWindow();
    if (!w)
        error(QStringLiteral("no active window"));
    if (w->objectName() == name)
        return w;
    if (QObject* o = w->findChild<QObject*>(name))
        return o;
    error(QStringLiteral("no component '%1' in the active window '%2'").arg(name, w->objectName()));
}

QWidget* ScriptRunner::findWidget(const QString& name) const
{
    auto* w = qobject_cast<QWidget*>(find(name));
    if (!w)
        error(QStringLiteral("'%1' is not a control").arg(name));
    return w;
}

void ScriptRunner::fail(const QString& reason)
{
    std::fprintf(stderr, "script: line %d failed: %s: %s\n", next_, qPrintable(lines_.value(next_ - 1).trimmed()), qPrintable(reason));
    std::fflush(stderr);
    exitCode_ = 1;
    finished_ = true;
    QCoreApplication::exit(1); // every running loop (modal ones too) ends
}

int ScriptRunner::firstLineLeft() const
{
    for (int i = next_; i < lines_.size(); ++i) {
        const QString l = lines_[i].trimmed();
        if (!l.isEmpty() && !l.startsWith(QLatin1Char('#')))
            return i + 1;
    }
    return 0;
}

QString ScriptRunner::busy()
{
    // Long work that a line started (a query, pages for a file) is waited for: its loop is not the next line's.
    if (vcl::TBusyScope::anyActive())
        return QStringLiteral("the line is still running");
    // A line that opens a modal window runs on inside it; until that window is up, the line is still busy
    // (a query, a window being built, a report going to the printer).
    if (!running_.isEmpty() && QApplication::activeModalWidget() == running_.last())
        return QStringLiteral("the line is still running");
    if (awaitingGeneration_) {
        if (!anyGenerating())
            return QStringLiteral("no report is being generated");
        awaitingGeneration_ = false;
    }
    if (waiting_ && anyGenerating())
        return QStringLiteral("a report is still being generated");
    return QString();
}

void ScriptRunner::step()
{
    if (finished_)
        return;
    const QString why = busy();
    if (!why.isEmpty() || (waiting_ && !quietOnce_)) {
        quietOnce_ = waiting_ && why.isEmpty();
        if (deadline_.hasExpired()) {
            fail(QStringLiteral("still busy after %1 s: %2").arg(limitSeconds_).arg(why));
            return;
        }
        QTimer::singleShot(20, this, &ScriptRunner::step);
        return;
    }
    waiting_ = false;
    quietOnce_ = false;
    // Skip blank lines and comments.
    while (next_ < lines_.size()) {
        const QString l = lines_[next_].trimmed();
        if (!l.isEmpty() && !l.startsWith(QLatin1Char('#')))
            break;
        ++next_;
    }
    if (next_ >= lines_.size()) {
        finished_ = true;
        QCoreApplication::exit(0);
        return;
    }
    const QString line = lines_[next_++].trimmed();
    limitSeconds_ = lineLimitSeconds_;
    deadline_.setRemainingTime(qint64(limitSeconds_) * 1000);
    // The next line is scheduled before this one runs: if this one opens a modal window, the next runs
    // inside its loop.
    QTimer::singleShot(60, this, &ScriptRunner::step);
    running_.append(QApplication::activeModalWidget());
    hostError_.clear();
    try {
        run(line);
        // The host's own window reports its failures rather than throwing them through Qt's signals.
        if (!hostError_.isEmpty())
            error(hostError_);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    running_.removeLast();
}

void ScriptRunner::hostFailed(const QString& why)
{
    if (hostError_.isEmpty())
        hostError_ = why;
}

const ScriptRunner::Verb ScriptRunner::verbs[] = {
    {"report", "report modal|nonmodal", &ScriptRunner::report},
    {"set", "set NAME TEXT", &ScriptRunner::set},
    {"type", "type NAME TEXT", &ScriptRunner::type},
    {"key", "key NAME KEY", &ScriptRunner::key},
    {"focus", "focus NAME", &ScriptRunner::focus},
    {"click", "click NAME", &ScriptRunner::click},
    {"answer", "answer ok|yes|no|cancel", &ScriptRunner::answer},
    {"printer-pdf", "printer-pdf PATH", &ScriptRunner::printerPdf},
    {"expect", "expect NAME TEXT", &ScriptRunner::expect},
    {"wait", "wait [SECONDS]", &ScriptRunner::wait},
    {"generating", "generating yes|no", &ScriptRunner::generating},
    {"limit", "limit SECONDS", &ScriptRunner::limit},
    {"close", "close", &ScriptRunner::close},
    {"screenshot", "screenshot PATH", &ScriptRunner::screenshot},
    {"language", "language 1|2|3", &ScriptRunner::language},
    {"archive", "archive FILE.raf", &ScriptRunner::archive},
    {"archive-pdf", "archive-pdf FILE.raf FILE.pdf", &ScriptRunner::archivePdf},
    {"clock", "clock LABEL", &ScriptRunner::clock},
};

void ScriptRunner::run(const QString& text)
{
    const QString verb = text.section(QLatin1Char(' '), 0, 0);
    Line line;
    line.rest = text.section(QLatin1Char(' '), 1);
    line.name = line.rest.section(QLatin1Char(' '), 0, 0);
    line.arg = line.rest.section(QLatin1Char(' '), 1);
    for (const Verb& v : verbs)
        if (verb == QLatin1String(v.name))
            return (this->*v.handler)(v, line);
    error(QStringLiteral("unknown verb '%1'").arg(verb));
}

void ScriptRunner::report(const Verb& verb, const Line& line)
{
    if (line.rest != QLatin1String("modal") && line.rest != QLatin1String("nonmodal"))
        usage(verb.usage);
    host_.openReport(line.rest == QLatin1String("modal"));
}

void ScriptRunner::set(const Verb&, const Line& line)
{
    const QString& name = line.name;
    const QString& arg = line.arg;
    QWidget* w = findWidget(name);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        const int i = c->findText(arg);
        if (i < 0) {
            QStringList rows;
            for (int k = 0; k < c->count(); ++k)
                rows << QLatin1Char('\'') + c->itemText(k) + QLatin1Char('\'');
            error(QStringLiteral("'%1' has no row '%2' (its rows: %3)")
                      .arg(name, arg, rows.isEmpty() ? QStringLiteral("none") : rows.join(QStringLiteral(", "))));
        }
        c->setCurrentIndex(i);
        // As a user's choice: a lookup combo box takes the row's key, and the window's handler runs.
        Q_EMIT c->activated(i);
        Q_EMIT c->textActivated(c->itemText(i));
    } else if (auto* d = qobject_cast<QDateEdit*>(w)) {
        const QDate date = QDate::fromString(arg, QStringLiteral("dd/MM/yyyy"));
        if (!date.isValid())
            error(QStringLiteral("'%1' is not a date dd/mm/yyyy").arg(arg));
        d->setDate(date);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(arg);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        p->setPlainText(arg);
    } else {
        error(QStringLiteral("cannot set the text of '%1'").arg(name));
    }
}

void ScriptRunner::type(const Verb&, const Line& line)
{
    QWidget* w = findWidget(line.name);
    w->setFocus(Qt::OtherFocusReason);
    // QTest's key clicks know only ASCII; other characters arrive as the text of a key event, as an
    // input method delivers them.
    for (const uint c : line.arg.toUcs4()) {
        if (c < 0x80)
            QTest::keyClick(w, char(c));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1), Qt::NoModifier);
    }
}

void ScriptRunner::key(const Verb&, const Line& line)
{
    QWidget* w = findWidget(line.name);
    const QKeySequence seq = QKeySequence::fromString(line.arg, QKeySequence::PortableText);
    // A name Qt does not know reads as Key_unknown, which no keyboard sends.
    if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown)
        error(QStringLiteral("unknown key '%1' (one key with its modifiers, as F3, Return, Shift+F3, Ctrl+P)").arg(line.arg));
    const QKeyCombination k = seq[0];
    QTest::sendKeyEvent(QTest::Click, w, k.key(), keyText(k.key()), k.keyboardModifiers());
}

void ScriptRunner::focus(const Verb&, const Line& line)
{
    QWidget* w = findWidget(line.name);
    w->window()->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
}

void ScriptRunner::click(const Verb&, const Line& line)
{
    QObject* o = find(line.name);
    if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        if (!b->isEnabled() || !b->isVisible())
            error(QStringLiteral("'%1' is not clickable").arg(line.name));
        b->click();
    } else if (auto* a = qobject_cast<QAction*>(o)) {
        a->trigger();
    } else {
        error(QStringLiteral("'%1' is not a button").arg(line.name));
    }
}

void ScriptRunner::answer(const Verb& verb, const Line& line)
{
    static const QStringList answers = {QStringLiteral("ok"), QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("cancel")};
    if (!answers.contains(line.rest))
        usage(verb.usage);
    if (auto* scripted = dynamic_cast<vcl::TScriptedUi*>(&vcl::ui()))
        scripted->queueAnswer(line.rest);
}

void ScriptRunner::printerPdf(const Verb& verb, const Line& line)
{
    if (line.rest.isEmpty())
        usage(verb.usage);
    report::setPrinterToPdf(line.rest);
}

void ScriptRunner::expect(const Verb&, const Line& line)
{
    const QString actual = textOf(find(line.name));
    if (actual != line.arg)
        error(QStringLiteral("'%1' holds '%2', expected '%3'").arg(line.name, actual, line.arg));
}

// Prints "clock LABEL MS": the milliseconds since the script started, for timing what the lines between
// two clocks do (a click runs its command before the next line).
void ScriptRunner::clock(const Verb& verb, const Line& line)
{
    if (line.rest.isEmpty())
        usage(verb.usage);
    std::printf("clock %s %lld\n", qPrintable(line.rest), static_cast<long long>(clock_.elapsed()));
    std::fflush(stdout);
}

void ScriptRunner::wait(const Verb& verb, const Line& line)
{
    if (!line.rest.isEmpty()) {
        bool ok = false;
        limitSeconds_ = line.rest.toInt(&ok);
        if (!ok || limitSeconds_ < 1)
            usage(verb.usage);
        deadline_.setRemainingTime(qint64(limitSeconds_) * 1000);
    }
    waiting_ = true;
    quietOnce_ = false;
}

void ScriptRunner::generating(const Verb& verb, const Line& line)
{
    // "yes" holds the script (within the line's time limit) until a report is being generated, so the
    // next lines act while the preview is still laying out pages; "no" fails while one is.
    if (line.rest == QLatin1String("yes"))
        awaitingGeneration_ = true;
    else if (line.rest != QLatin1String("no"))
        usage(verb.usage);
    else if (anyGenerating())
        error(QStringLiteral("a report is being generated"));
}

void ScriptRunner::limit(const Verb& verb, const Line& line)
{
    bool ok = false;
    const int seconds = line.rest.toInt(&ok);
    if (!ok || seconds < 1)
        usage(verb.usage);
    lineLimitSeconds_ = seconds;
}

void ScriptRunner::close(const Verb&, const Line&)
{
    QWidget* w = activeWindow();
    if (!w || w == mainWindow_)
        error(QStringLiteral("no module window to close"));
    w->close();
}

void ScriptRunner::screenshot(const Verb&, const Line& line)
{
    // Not one of the module's verbs: a picture of the active window, for looking at it headless.
    QWidget* w = activeWindow();
    if (!w || line.rest.isEmpty() || !w->grab().save(line.rest))
        error(QStringLiteral("cannot save a picture of the active window to '%1'").arg(line.rest));
}

void ScriptRunner::language(const Verb& verb, const Line& line)
{
    bool ok = false;
    const int n = line.rest.toInt(&ok);
    if (!ok || n < 1 || n > 3)
        usage(verb.usage);
    host_.setLanguage(n);
}

void ScriptRunner::archive(const Verb& verb, const Line& line)
{
    // A report archive shown in the report engine's preview, with no database behind it.
    if (line.rest.isEmpty())
        usage(verb.usage);
    report::TppReport archived;
    archived.setArchivedDocument(report::readArchive(line.rest));
    archived.setDeviceType(QStringLiteral("Screen"));
    archived.Print();
}

void ScriptRunner::archivePdf(const Verb& verb, const Line& line)
{
    if (line.name.isEmpty() || line.arg.isEmpty())
        usage(verb.usage);
    report::writePdf(*report::readArchive(line.name), line.arg);
}

#include "Script.h"

#include "Host.h"

#include "report/Archive.h"
#include "report/Report.h"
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

// How long a line may keep the next one waiting, and how long a wait waits, unless it says otherwise.

bool awaitingGeneration = false; // a "generating yes" line waits for a generation to start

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

QString ScriptRunner::busy() const
{
    // A line that opens a modal window runs on inside it; until that window is up, the line is still busy
    // (a query, a window being built, a report going to the printer).
    if (!running_.isEmpty() && QApplication::activeModalWidget() == running_.last())
        return QStringLiteral("the line is still running");
    if (awaitingGeneration) {
        if (!anyGenerating())
            return QStringLiteral("no report is being generated");
        awaitingGeneration = false;
    }
    if (waiting_) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            for (report::TppReport* r : w->findChildren<report::TppReport*>())
                if (r->Generating())
                    return QStringLiteral("a report is still being generated");
    }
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

void ScriptRunner::run(const QString& line)
{
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    const QString name = rest.section(QLatin1Char(' '), 0, 0);
    const QString arg = rest.section(QLatin1Char(' '), 1);

    if (verb == QLatin1String("report")) {
        if (rest != QLatin1String("modal") && rest != QLatin1String("nonmodal"))
            error(QStringLiteral("report modal|nonmodal"));
        host_.openReport(rest == QLatin1String("modal"));
    } else if (verb == QLatin1String("set")) {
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
    } else if (verb == QLatin1String("type")) {
        QWidget* w = findWidget(name);
        w->setFocus(Qt::OtherFocusReason);
        // QTest's key clicks know only ASCII; other characters arrive as the text of a key event, as an
        // input method delivers them.
        for (const uint c : arg.toUcs4()) {
            if (c < 0x80)
                QTest::keyClick(w, char(c));
            else
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1), Qt::NoModifier);
        }
    } else if (verb == QLatin1String("key")) {
        QWidget* w = findWidget(name);
        const QKeySequence seq = QKeySequence::fromString(arg, QKeySequence::PortableText);
        // A name Qt does not know reads as Key_unknown, which no keyboard sends.
        if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown)
            error(QStringLiteral("unknown key '%1' (one key with its modifiers, as F3, Return, Shift+F3, Ctrl+P)").arg(arg));
        const QKeyCombination k = seq[0];
        QTest::sendKeyEvent(QTest::Click, w, k.key(), keyText(k.key()), k.keyboardModifiers());
    } else if (verb == QLatin1String("focus")) {
        QWidget* w = findWidget(name);
        w->window()->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
    } else if (verb == QLatin1String("click")) {
        QObject* o = find(name);
        if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            if (!b->isEnabled() || !b->isVisible())
                error(QStringLiteral("'%1' is not clickable").arg(name));
            b->click();
        } else if (auto* a = qobject_cast<QAction*>(o)) {
            a->trigger();
        } else {
            error(QStringLiteral("'%1' is not a button").arg(name));
        }
    } else if (verb == QLatin1String("answer")) {
        static const QStringList answers = {QStringLiteral("ok"), QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("cancel")};
        if (!answers.contains(rest))
            error(QStringLiteral("answer ok|yes|no|cancel"));
        if (auto* scripted = dynamic_cast<vcl::TScriptedUi*>(&vcl::ui()))
            scripted->queueAnswer(rest);
    } else if (verb == QLatin1String("printer-pdf")) {
        if (rest.isEmpty())
            error(QStringLiteral("printer-pdf PATH"));
        report::setPrinterToPdf(rest);
    } else if (verb == QLatin1String("expect")) {
        const QString actual = textOf(find(name));
        if (actual != arg)
            error(QStringLiteral("'%1' holds '%2', expected '%3'").arg(name, actual, arg));
    } else if (verb == QLatin1String("wait")) {
        if (!rest.isEmpty()) {
            bool ok = false;
            limitSeconds_ = rest.toInt(&ok);
            if (!ok || limitSeconds_ < 1)
                error(QStringLiteral("wait [SECONDS]"));
            deadline_.setRemainingTime(qint64(limitSeconds_) * 1000);
        }
        waiting_ = true;
        quietOnce_ = false;
    } else if (verb == QLatin1String("generating")) {
        // "yes" holds the script (within the line's time limit) until a report is being generated, so the
        // next lines act while the preview is still laying out pages; "no" fails while one is.
        if (rest == QLatin1String("yes"))
            awaitingGeneration = true;
        else if (rest != QLatin1String("no"))
            error(QStringLiteral("generating yes|no"));
        else if (anyGenerating())
            error(QStringLiteral("a report is being generated"));
    } else if (verb == QLatin1String("limit")) {
        bool ok = false;
        const int seconds = rest.toInt(&ok);
        if (!ok || seconds < 1)
            error(QStringLiteral("limit SECONDS"));
        lineLimitSeconds_ = seconds;
    } else if (verb == QLatin1String("close")) {
        QWidget* w = activeWindow();
        if (!w || w == mainWindow_)
            error(QStringLiteral("no module window to close"));
        w->close();
    } else if (verb == QLatin1String("screenshot")) {
        // Not one of the module's verbs: a picture of the active window, for looking at it headless.
        QWidget* w = activeWindow();
        if (!w || rest.isEmpty() || !w->grab().save(rest))
            error(QStringLiteral("cannot save a picture of the active window to '%1'").arg(rest));
    } else if (verb == QLatin1String("language")) {
        bool ok = false;
        const int n = rest.toInt(&ok);
        if (!ok || n < 1 || n > 3)
            error(QStringLiteral("language 1|2|3"));
        host_.setLanguage(n);
    } else if (verb == QLatin1String("archive")) {
        // A report archive shown in the report engine's preview, with no database behind it.
        if (rest.isEmpty())
            error(QStringLiteral("archive FILE.raf"));
        report::TppReport archived;
        archived.setArchivedDocument(report::readArchive(rest));
        archived.setDeviceType(QStringLiteral("Screen"));
        archived.Print();
    } else if (verb == QLatin1String("archive-pdf")) {
        if (name.isEmpty() || arg.isEmpty())
            error(QStringLiteral("archive-pdf FILE.raf FILE.pdf"));
        report::writePdf(*report::readArchive(name), arg);
    } else {
        error(QStringLiteral("unknown verb '%1'").arg(verb));
    }
}

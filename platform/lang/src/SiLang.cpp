/*
 * Keeps a window's texts in step with a language number shared through a dispatcher. Tab-separated
 * text is parsed into two lists, one for component properties and one for messages keyed by their
 * English text. Loading a table, attaching a dispatcher or a language change on it rewrites the
 * widgets through apply(). Lookups ask for the active language at call time, so no chosen text is
 * cached.
 */
#include "lang/SiLang.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace lang {

namespace {

// Kept in order of creation: the constructor appends and the destructor removes, so find() can
// take the newest match by walking backwards.
QList<TsiLangDispatcher*>& liveDispatchers()
{
    static QList<TsiLangDispatcher*> list;
    return list;
}

} // namespace

TsiLangDispatcher::TsiLangDispatcher(QObject* parent)
    : QObject(parent), languages_{QStringLiteral("Portuguese"), QStringLiteral("Spanish"), QStringLiteral("English")}
{
    liveDispatchers().append(this);
}

TsiLangDispatcher::~TsiLangDispatcher() { liveDispatchers().removeAll(this); }

TsiLangDispatcher* TsiLangDispatcher::find(const QString& name)
{
    const auto& list = liveDispatchers();
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if ((*it)->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return *it;
    return nullptr;
}

void TsiLangDispatcher::setActiveLanguage(int language)
{
    if (language < 1 || language > languages_.size())
        language = 1;
    if (language == active_)
        return;
    // Stored before the signal goes out, because the connected apply() reads the language back
    // through ActiveLanguage() and ignores the signal's argument.
    active_ = language;
    emit activeLanguageChanged(active_);
}

TsiLang::TsiLang(QWidget* root) : QObject(root), root_(root) { }

void TsiLang::setDispatcher(TsiLangDispatcher* dispatcher)
{
    // Without this, a language change on the old dispatcher would still rewrite the window.
    if (dispatcher_)
        disconnect(dispatcher_, nullptr, this, nullptr);
    dispatcher_ = dispatcher;
    if (dispatcher_)
        connect(dispatcher_, &TsiLangDispatcher::activeLanguageChanged, this, &TsiLang::apply);
    apply();
}

// The pointer is guarded, so a destroyed dispatcher counts as none and the language falls back to
// 1.
int TsiLang::ActiveLanguage() const { return dispatcher_ ? dispatcher_->ActiveLanguage() : 1; }

void TsiLang::loadTable(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("translation table %s missing", qPrintable(path)); // a resource of the module: a build fault
    setTable(QString::fromUtf8(f.readAll()));
}

void TsiLang::setTable(const QString& text)
{
    items_.clear();
    messages_.clear();
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Files with CRLF line ends would otherwise leave a carriage return in the last
        // translation.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList fields = line.split(QLatin1Char('\t'));
        const QString key = fields.takeFirst();
        if (key.startsWith(QLatin1Char('@'))) {
            // A message row has no property; its English text, without the '@', is stored as the
            // component.
            messages_.push_back({key.mid(1), QString(), fields});
            continue;
        }
        // Split at the last dot, so a component name may itself contain dots:
        // "Frame1.Label1.Caption" gives "Frame1.Label1" and "Caption".
        const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
        items_.push_back({key.left(dot), key.mid(dot + 1), fields});
    }
    apply();
}

QString TsiLang::pick(const Item& item) const
{
    // Languages count from 1 and texts from 0: language 3 reads texts[2], and a row with a single
    // text gives texts[0] instead.
    const int i = ActiveLanguage() - 1;
    if (i < item.texts.size() && !item.texts[i].isEmpty())
        return item.texts[i];
    return item.texts.isEmpty() ? QString() : item.texts[0];
}

bool TsiLang::hasItem(const QString& component, const QString& property) const
{
    for (const auto& it : items_)
        if (it.component == component && it.property == property)
            return true;
    return false;
}

QString TsiLang::text(const QString& component, const QString& property) const
{
    for (const auto& it : items_)
        if (it.component == component && it.property == property)
            return pick(it);
    return QString();
}

QString TsiLang::message(const QString& english) const
{
    for (const auto& m : messages_)
        if (m.component == english) {
            const int i = ActiveLanguage() - 1;
            // Unlike pick(), a missing translation falls back to the English key, not to the first
            // text.
            return i < m.texts.size() && !m.texts[i].isEmpty() ? m.texts[i] : english;
        }
    return english;
}

QString TsiLang::translate(const sys::TranslatableText& text) const
{
    if (text.value)
        return text.text;
    QStringList args;
    for (const sys::TranslatableText& a : text.args)
        args << translate(a);
    // The text is looked up before its arguments are filled in, so the table must list it with its
    // placeholders.
    return sys::TranslatableText::fill(message(text.text), args);
}

void TsiLang::apply()
{
    if (!root_)
        return;
    for (const auto& it : items_) {
        const QString value = pick(it);
        QWidget* w = (it.component == QLatin1String("Self") || it.component == root_->objectName()) ? root_.data() : root_->findChild<QWidget*>(it.component);
        if (!w)
            continue;
        // Tested first, so a hint works on any widget, the window included. Any other property is
        // treated as the caption, and widgets of none of the kinds below are left alone.
        if (it.property == QLatin1String("Hint")) {
            w->setToolTip(value);
        } else if (w == root_) {
            w->setWindowTitle(value);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->setText(value);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(value);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            g->setTitle(value);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setText(value);
        }
    }
}

} // namespace lang

/*
 * Reads translations from an INI-like text file and serves them to Qt through an installed
 * translator. Loading fills one table per language section plus a table of custom strings;
 * setActive installs or removes the translator, which asks its owner's translate() for each text.
 * Lookups try the custom strings first, then the section chosen by the language index, and
 * otherwise hand the text back.
 */
#include "vcl/Localizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTranslator>

namespace vcl {

namespace {

QPointer<TcxLocalizer> g_active;

class LocalizerTranslator : public QTranslator {
public:
    explicit LocalizerTranslator(const TcxLocalizer* owner) : owner_(owner) { }
    // No .qm data is loaded, so the base class would report itself empty and Qt would not announce
    // a language change.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        Q_UNUSED(context)
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        const QString src = QString::fromUtf8(sourceText);
        const QString t = owner_->translate(src);
        // A null string lets Qt go on to the next translator, so an entry equal to its source
        // counts as missing.
        return t == src ? QString() : t;
    }

private:
    const TcxLocalizer* owner_;
};

} // namespace

TcxLocalizer* activeLocalizer() { return g_active; }

TcxLocalizer::TcxLocalizer(QObject* parent) : QObject(parent) { }

// The translator holds a plain pointer to this object and has to be uninstalled before it goes.
TcxLocalizer::~TcxLocalizer() { setActive(false); }

void TcxLocalizer::LoadFromFile(const QString& path)
{
    // Old entries go before the file is opened, so an unreadable file leaves the tables empty.
    languages_.clear();
    sections_.clear();
    custom_.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // The suite's files are INI text; values may hold '=' and any character, so they are read by hand
    // rather than through QSettings (which would reinterpret escapes and commas).
    QString section;
    const QString text = QString::fromUtf8(f.readAll());
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            // A section that appears twice keeps its first position, and language indexes follow
            // that order.
            if (section.compare(QLatin1String("Custom Resource Strings"), Qt::CaseInsensitive) != 0 && !languages_.contains(section))
                languages_ << section;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || section.isEmpty())
            continue;
        // The first '=' divides the line: "A=b=c" gives key "A" and value "b=c". Blanks right
        // after the '=' stay in the value.
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1);
        if (section.compare(QLatin1String("Custom Resource Strings"), Qt::CaseInsensitive) == 0)
            custom_.insert(key, value);
        else
            sections_[section].insert(key, value);
    }
}

void TcxLocalizer::setLanguageIndex(int index) { languageIndex_ = index; }

void TcxLocalizer::setActive(bool on)
{
    if (on == active_)
        return;
    active_ = on;
    if (on) {
        translator_ = std::make_unique<LocalizerTranslator>(this);
        if (QCoreApplication::instance())
            QCoreApplication::installTranslator(translator_.get());
        g_active = this;
    } else {
        if (translator_ && QCoreApplication::instance())
            QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
        // Another localizer may have become the active one since; its registration stays.
        if (g_active == this)
            g_active = nullptr;
    }
}

QString TcxLocalizer::translate(const QString& text) const
{
    if (!active_)
        return text;
    auto c = custom_.constFind(text);
    if (c != custom_.constEnd())
        return *c;
    // The index is checked here because setLanguageIndex accepts any number.
    if (languageIndex_ >= 0 && languageIndex_ < languages_.size()) {
        const auto& sec = sections_[languages_[languageIndex_]];
        auto it = sec.constFind(text);
        if (it != sec.constEnd())
            return *it;
    }
    return text;
}

} // namespace vcl

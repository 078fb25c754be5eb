/*
 * Turns English report texts into the active language through a single table, loaded when the
 * shared instance is first asked for. A dispatcher chooses the language; replacing it rewires the
 * change signals and raises languageChanged, so listeners know to call text() again.
 */
#include "report/Language.h"

#include "lang/SiLang.h"

namespace report {

TppLanguage& TppLanguage::instance()
{
    static TppLanguage language;
    return language;
}

TppLanguage::TppLanguage() : table_(std::make_unique<lang::TsiLang>(nullptr)) { table_->loadTable(QStringLiteral(":/report/lang/Report.lang")); }

TppLanguage::~TppLanguage() = default;

void TppLanguage::setDispatcher(lang::TsiLangDispatcher* dispatcher)
{
    if (dispatcher == dispatcher_)
        return;
    // Without this the former dispatcher would go on raising languageChanged here after it was
    // replaced.
    if (dispatcher_)
        disconnect(dispatcher_, nullptr, this, nullptr);
    dispatcher_ = dispatcher;
    table_->setDispatcher(dispatcher);
    if (dispatcher_) {
        connect(dispatcher_, &lang::TsiLangDispatcher::activeLanguageChanged, this, &TppLanguage::languageChanged);
        // A dispatcher that goes takes its language with it: back to Portuguese.
        connect(dispatcher_, &QObject::destroyed, this, &TppLanguage::languageChanged);
    }
    emit languageChanged();
}

QString TppLanguage::text(const QString& english, const QStringList& args) const
{
    std::vector<sys::TranslatableText> values;
    values.reserve(size_t(args.size()));
    // The arguments go in as verbatim values; only the sentence itself is an English text to look
    // up.
    for (const QString& a : args)
        values.push_back(sys::TranslatableText::verbatim(a));
    return table_->translate(sys::TranslatableText::of(english, std::move(values)));
}

} // namespace report

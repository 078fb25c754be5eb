#include "UserText.h"

#include "lang/SiLang.h"
#include "sysutils/Format.h"
#include "vcl/Application.h"

namespace fretes {

QString userText(const sys::TranslatableText& text)
{
    // Read for each failure: they are rare, and the language may have changed since the last one.
    lang::TsiLang table(nullptr);
    table.loadTable(QStringLiteral(":/lang/Mensagens.lang"));
    table.setDispatcher(lang::TsiLangDispatcher::find(QStringLiteral("siLangDispatcher_Main")));
    return table.translate(text);
}

bool hasUserText(const std::exception& e)
{
    const auto* ours = dynamic_cast<const sys::Exception*>(&e);
    return ours && !ours->Translatable().isEmpty();
}

QString userText(const std::exception& e)
{
    if (hasUserText(e))
        return userText(static_cast<const sys::Exception&>(e).Translatable());
    return sys::exceptionMessage(e);
}

QString countText(qint64 n) { return sys::FormatFloat(QStringLiteral("#,##0"), double(n), vcl::FormatSettings()); }

} // namespace fretes

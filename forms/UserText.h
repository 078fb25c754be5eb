// What a user reads of a failure: its text in the language the host chose, from the module's table of
// messages (resources/lang/Mensagens.lang), with the file names, counts and system reasons it carries.
#pragma once

#include "sysutils/SysUtils.h"

#include <QString>
#include <exception>

namespace fretes {

QString userText(const sys::TranslatableText& text);
// The translated text of an exception that carries one, else its message as it stands.
QString userText(const std::exception& e);
// Whether userText(e) has a text of the table to give.
bool hasUserText(const std::exception& e);

// A count as the user's settings group digits ("1.048.576").
QString countText(qint64 n);

} // namespace fretes

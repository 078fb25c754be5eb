// The module's settings. Values come from the environment first, then from the settings file named by
// FRETES_SETTINGS (INI), section [Database]:
//   FRETES_SERVER_NAME   / ServerName    the ERP database server (the embedded engine: its folder)
//   FRETES_DB_PASSWORD   / Password      the password of the module's own database account
//   FRETES_ROLE_PASSWORD / RolePassword  the password of the application role QORVA_USER
//   FRETES_CONNECT_TIMEOUT / ConnectTimeout, FRETES_LOCK_TIMEOUT / LockTimeout, ... the server's time-outs
//                                       and keep-alives, whole seconds (the list: bde::limitSettings())
// Passwords are never logged or shown.
//
// The settings file is UTF-8 (BOMs that start a line are skipped: a file may begin with two), with LF
// or CRLF line ends, an ordinary file of at most kSettingsFileBytes. Section and key names are
// compared without regard to case. A value is everything after the first '=' of its line, with the
// spaces and tabs at both ends removed; nothing inside it is special (',' ';' '#' '\' '"' '=' are part of
// the value; there are no escapes and no comments after a value). A value written between double
// quotes keeps exactly what is between them, blanks at the ends included: Password=" a;b " is " a;b ".
// Lines whose first non-blank character is ';' or '#' are comments. The first occurrence of a key counts.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace fretes {

// One section of a settings file as read by the rule above.
struct IniSection {
    QHash<QString, QString> values; // by key in lower case
    // What could not be read, as "line N: what is wrong"; never the text of the line, which may be a secret.
    QStringList problems;

    // The value of a key, or a null string when the section does not have it.
    QString value(const QString& key) const { return values.value(key.toLower()); }
    bool contains(const QString& key) const { return values.contains(key.toLower()); }
};

IniSection readIniSection(const QByteArray& content, const QString& section);

// The largest settings file read. The module's section is three lines; 1 MiB leaves room for a site's
// file shared with other programs' sections and long comments many times over, and costs nothing to hold
// at once. A larger file is not a settings file (a log, a disk image, /dev/zero behind a link) and is
// refused before it can fill the memory.
constexpr qsizetype kSettingsFileBytes = 1024 * 1024;

// Reads a settings file whole: an ordinary file (a link to one included) of at most kSettingsFileBytes.
// A FIFO, a device, a socket or a folder is refused without waiting on it or reading from it. On failure
// returns false with `problem` saying why, as "cannot be read (...)".
bool readSettingsFile(const QString& path, QByteArray& content, QString& problem);

// The setting from the environment variable, else from the settings file; empty when neither has it.
// A settings file that cannot be read, or lines of its [Database] section that are not settings, are
// reported once each on the diagnostic output (file and line number only).
QString setting(const char* envName, const char* iniKey);

} // namespace fretes

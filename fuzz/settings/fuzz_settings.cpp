// The settings reader on arbitrary file content: from memory, and through a real file named by
// FRETES_SETTINGS as the module reads it. Any value without a line break, written between quotes after
// "Password=", must read back exactly.
#include "session/Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString g_path;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

void roundTrip(const QByteArray& input)
{
    QByteArray v = QString::fromUtf8(input).toUtf8(); // as UTF-8 text, invalid bytes replaced
    v.replace('\r', ' ').replace('\n', ' ');
    const fretes::IniSection s = fretes::readIniSection("[Database]\r\nPassword=\"" + v + "\"\r\n", QStringLiteral("Database"));
    if (s.value(QStringLiteral("Password")).toUtf8() != v || !s.problems.isEmpty()) {
        std::fprintf(stderr, "quoted value \"%s\" read back as \"%s\"\n", v.constData(), qUtf8Printable(s.value(QStringLiteral("Password"))));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    char tmpl[] = "/tmp/fuzz-settings-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        std::abort();
    g_path = QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("fretes.ini"));
    setenv("FRETES_SETTINGS", QFile::encodeName(g_path).constData(), 1);
    unsetenv("FRETES_SERVER_NAME");
    unsetenv("FRETES_DB_PASSWORD");
    unsetenv("FRETES_ROLE_PASSWORD");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* section : {"Database", "database", ""})
        (void)fretes::readIniSection(content, QString::fromLatin1(section));

    QFile file(g_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(content);
        file.close();
        (void)fretes::setting("FRETES_DB_PASSWORD", "Password");
        (void)fretes::setting("FRETES_ROLE_PASSWORD", "RolePassword");
        (void)fretes::setting("FRETES_SERVER_NAME", "ServerName");
    }
    roundTrip(content.left(256));
    return 0;
}

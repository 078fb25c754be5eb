// The settings file: passwords with the characters an INI reader likes to interpret, read exactly as
// written; the module's own login with such passwords; and problems of the file told without secrets.
#include "ErpFixture.h"
#include "QtPrinters.h"

#include "module/Module.h"
#include "session/Settings.h"
#include "session/U_Datamodule_Library.h"
#include "session/U_Funcoes.h"

#include "vcl/ScriptedUi.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>

namespace {

// Sets environment variables for one test and puts back what was there.
class EnvGuard {
public:
    ~EnvGuard()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const char* name, const QByteArray& value)
    {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }

private:
    void remember(const char* name) { saved_.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt); }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// Collects what goes to the diagnostic output while it lives.
class Diagnostics {
public:
    Diagnostics()
    {
        current = this;
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { current->lines << m; });
    }
    ~Diagnostics()
    {
        qInstallMessageHandler(previous_);
        current = nullptr;
    }
    QStringList lines;

private:
    static inline Diagnostics* current = nullptr;
    QtMessageHandler previous_;
};

class SettingsFile {
public:
    explicit SettingsFile(const QByteArray& content)
    {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString path() const { return dir_.filePath(QStringLiteral("fretes.ini")); }

private:
    QTemporaryDir dir_;
};

// Each environment variable unset, so that the file speaks.
void fileOnly(EnvGuard& env, const QString& path)
{
    env.unset("FRETES_SERVER_NAME");
    env.unset("FRETES_DB_PASSWORD");
    env.unset("FRETES_ROLE_PASSWORD");
    env.set("FRETES_SETTINGS", QFile::encodeName(path));
}

// UTF-8 text as it is, a U+FEFF at its start included (QString::fromUtf8 would drop it as a BOM).
QString utf8(const char* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArray(text));
}

// A ServerName URI with a password, in the file or the environment, fails the module's own login with a
// message that says where the password goes and does not show it.
TEST(SettingsFile, ServerNameWithAPasswordIsRefusedWithoutShowingIt)
{
    const char* const kNames[] = {"postgresql://qorva:S3cr3t-XYZ@localhost/erp", "postgresql://localhost/erp?password=S3cr3t-XYZ"};
    for (const char* name : kNames) {
        for (const bool inFile : {true, false}) {
            SettingsFile file(inFile ? QByteArray("[Database]\r\nServerName=") + name + "\r\n" : QByteArray("[Database]\r\n"));
            EnvGuard env;
            fileOnly(env, file.path());
            if (!inFile)
                env.set("FRETES_SERVER_NAME", name);
            vcl::setUiServices(std::make_unique<vcl::TScriptedUi>());
            fretes::loadModule();
            try {
                EmpresaAtual();
                ADD_FAILURE() << "logged in with " << name;
            } catch (const std::exception& e) {
                const QString what = QString::fromUtf8(e.what());
                EXPECT_TRUE(what.contains(QLatin1String("PGPASSWORD")) && what.contains(QLatin1String("settings file"))) << e.what();
                EXPECT_FALSE(what.contains(QLatin1String("S3cr3t")) || what.contains(QLatin1String("XYZ"))) << e.what();
            }
            fretes::LibExit();
            fretes::unloadModule();
            vcl::setUiServices(nullptr);
        }
    }
}

struct PasswordCase {
    const char* line; // as written after "Password=" in the file
    const char* expected; // what the module reads
};

// The passwords an INI reader tends to take apart, each read through a real file named by FRETES_SETTINGS.
TEST(SettingsFile, PasswordsAreReadAsWritten)
{
    const PasswordCase cases[] = {
        {"abc,def", "abc,def"},
        {"a;b", "a;b"},
        {";leading", ";leading"},
        {"back\\slash\\", "back\\slash\\"},
        {"C:\\new\\table", "C:\\new\\table"},
        {"say \"hi\"", "say \"hi\""},
        {"\"a\"b", "\"a\"b"},
        {"\"", "\""},
        {"x=y==", "x=y=="},
        {"pw # not a comment", "pw # not a comment"},
        {"pw ; not a comment", "pw ; not a comment"},
        {"  blanks around\t ", "blanks around"},
        {"\"  kept blanks \"", "  kept blanks "},
        {"\"a,b;c\\d\"", "a,b;c\\d"},
        {"\"\"quoted\"\"", "\"quoted\""},
        {"\"\"", ""},
        {"São João açúcar ÇÃÕ", "São João açúcar ÇÃÕ"},
        {"%41%42", "%41%42"},
        {"\xEF\xBB\xBFzero-width", "\xEF\xBB\xBFzero-width"}, // U+FEFF starting a value is no BOM
        {"@Invalid()", "@Invalid()"},
        {"1,2,3", "1,2,3"},
        {"", ""},
    };
    for (const auto& c : cases) {
        for (const char* eol : {"\n", "\r\n"}) {
            for (const bool bom : {false, true}) {
                QByteArray content = bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
                content += QByteArray("; site settings") + eol + "[Database]" + eol + "ServerName=/srv/erp" + eol + "Password=" + c.line + eol
                    + "RolePassword=ROLE" + eol;
                SettingsFile file(content);
                EnvGuard env;
                fileOnly(env, file.path());
                EXPECT_EQ(utf8(c.expected), fretes::setting("FRETES_DB_PASSWORD", "Password"))
                    << c.line << (bom ? " with BOM" : "") << (eol[0] == '\r' ? " CRLF" : " LF");
                EXPECT_EQ(QStringLiteral("ROLE"), fretes::setting("FRETES_ROLE_PASSWORD", "RolePassword")) << c.line;
                EXPECT_EQ(QStringLiteral("/srv/erp"), fretes::setting("FRETES_SERVER_NAME", "ServerName")) << c.line;
            }
        }
    }
}

TEST(SettingsFile, SectionsKeysCommentsAndTheEnvironment)
{
    const QByteArray content = "Password=outside any section\n"
                               "[Other]\nPassword=other\n"
                               "  # comment\n\n"
                               "[ database ]\n"
                               "  PASSWORD  =  first  \n"
                               "password=second\n"
                               "\tRolePassword\t=\tR\n"
                               "[Database]\n"
                               "ServerName=later section\n";
    SettingsFile file(content);
    EnvGuard env;
    fileOnly(env, file.path());
    EXPECT_EQ(QStringLiteral("first"), fretes::setting("FRETES_DB_PASSWORD", "Password"));
    EXPECT_EQ(QStringLiteral("R"), fretes::setting("FRETES_ROLE_PASSWORD", "RolePassword"));
    EXPECT_EQ(QStringLiteral("later section"), fretes::setting("FRETES_SERVER_NAME", "ServerName"));
    env.set("FRETES_DB_PASSWORD", "from;the,environment");
    EXPECT_EQ(QStringLiteral("from;the,environment"), fretes::setting("FRETES_DB_PASSWORD", "Password"));

    // A lone CR ends a line too; an empty file and a file of one unterminated line hold nothing else.
    const fretes::IniSection cr = fretes::readIniSection("[Database]\rPassword=a\rRolePassword=b", QStringLiteral("Database"));
    EXPECT_EQ(QStringLiteral("a"), cr.value(QStringLiteral("password")));
    EXPECT_EQ(QStringLiteral("b"), cr.value(QStringLiteral("RolePassword")));
    EXPECT_TRUE(fretes::readIniSection(QByteArray(), QStringLiteral("Database")).values.isEmpty());
    EXPECT_TRUE(fretes::readIniSection("[Database]", QStringLiteral("Database")).values.isEmpty());
}

// What is wrong with the file is told by file and line, never with the line's text.
TEST(SettingsFile, ProblemsAreToldWithoutTheSecrets)
{
    const QByteArray secret = "Segr3do;,\"\\";
    const QByteArray content = "[Database]\n"
                               "Password "
        + secret
        + "\n" // no '='
          "="
        + secret
        + "\n" // no name
          "RolePassword=\xE7"
        + secret
        + "\n" // Latin-1, not UTF-8
          "[Database\n"
          "ServerName="
        + secret + "\n";
    SettingsFile file(content);
    EnvGuard env;
    fileOnly(env, file.path());
    Diagnostics diagnostics;
    EXPECT_EQ(QString(), fretes::setting("FRETES_DB_PASSWORD", "Password"));
    EXPECT_EQ(QString(), fretes::setting("FRETES_ROLE_PASSWORD", "RolePassword"));
    EXPECT_EQ(QString(), fretes::setting("FRETES_SERVER_NAME", "ServerName")); // after a broken header: no section
    const QStringList expected = {
        QStringLiteral("settings file %1: line 2: not a setting (no '=')").arg(file.path()),
        QStringLiteral("settings file %1: line 3: a setting without a name").arg(file.path()),
        QStringLiteral("settings file %1: line 4: not UTF-8 text").arg(file.path()),
        QStringLiteral("settings file %1: line 5: a section name without its closing ']'").arg(file.path()),
    };
    EXPECT_EQ(expected, diagnostics.lines); // each told once, though read three times
    for (const QString& line : diagnostics.lines)
        EXPECT_FALSE(line.contains(QStringLiteral("Segr3do"))) << qPrintable(line);

    env.set("FRETES_SETTINGS", QFile::encodeName(file.path() + QStringLiteral(".missing")));
    EXPECT_EQ(QString(), fretes::setting("FRETES_DB_PASSWORD", "Password"));
    ASSERT_EQ(5, diagnostics.lines.size());
    EXPECT_TRUE(diagnostics.lines.last().startsWith(QStringLiteral("settings file %1.missing: cannot be read").arg(file.path())))
        << qPrintable(diagnostics.lines.last());
}

// What is not a settings file is refused at once and said so, and a file whose text starts oddly (two BOMs,
// lines before any section, UTF-16) neither loses its [Database] section nor drops lines without a word.
TEST(SettingsFile, OddFilesAreReadOrToldNeverWaitedOnOrReadWhole)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(0, ::mkfifo(QFile::encodeName(fifo).constData(), 0600));
    const QString zeroLink = dir.filePath(QStringLiteral("zero.ini"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeroLink));
    const QByteArray section = "[Database]\r\nServerName=/srv/erp/Frigorífico São João\r\n";
    const auto file = [&](const char* name, const QByteArray& content) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    };
    const QByteArray bom = "\xEF\xBB\xBF";
    // The section, then comment lines and blank ones up to `bytes` in all.
    const auto sized = [&](qsizetype bytes) {
        const QByteArray comment = "; " + QByteArray(78, 'x') + "\n";
        const qsizetype lines = (bytes - section.size()) / comment.size();
        return section + comment.repeated(lines) + QByteArray(bytes - section.size() - lines * comment.size(), '\n');
    };

    struct Case {
        const char* name;
        QString path;
        const char* serverName; // what the module reads
        QString told; // the one diagnostic line after "settings file PATH: ", empty for none
    };
    const Case cases[] = {
        {"a FIFO without a writer", fifo, "", QStringLiteral("cannot be read (it is not an ordinary file: a device, a pipe or a socket)")},
        {"a device", QStringLiteral("/dev/zero"), "", QStringLiteral("cannot be read (it is not an ordinary file: a device, a pipe or a socket)")},
        {"a link to a device", zeroLink, "", QStringLiteral("cannot be read (it is not an ordinary file: a device, a pipe or a socket)")},
        {"a folder", dir.path(), "", QStringLiteral("cannot be read (it is a folder)")},
        {"one byte past 1 MiB", file("big.ini", sized(1024 * 1024 + 1)), "",
            QStringLiteral("cannot be read (it is larger than 1 MiB, which no settings file is)")},
        {"exactly 1 MiB", file("full.ini", sized(1024 * 1024)), "/srv/erp/Frigorífico São João", QString()},
        {"two BOMs", file("bom2.ini", bom + bom + section), "/srv/erp/Frigorífico São João", QString()},
        {"three BOMs and a comment", file("bom3.ini", bom + bom + bom + "; o servidor\n" + section), "/srv/erp/Frigorífico São João", QString()},
        {"a file appended to another", file("appended.ini", bom + "[Outro]\nX=1\n" + bom + section), "/srv/erp/Frigorífico São João", QString()},
        {"a setting before any section", file("loose.ini", bom + "ServerName=/srv/perdido\n" + section), "/srv/erp/Frigorífico São João",
            QStringLiteral("line 1: text before the first section, which is ignored")},
        {"UTF-16", file("utf16.ini", QByteArray("\xFF\xFE", 2) + QByteArray("[\0D\0", 4)), "",
            QStringLiteral("line 1: the file is UTF-16 text; save it as UTF-8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard env;
        fileOnly(env, c.path);
        Diagnostics diagnostics;
        EXPECT_EQ(QString::fromUtf8(c.serverName), fretes::setting("FRETES_SERVER_NAME", "ServerName"));
        const QStringList expected = c.told.isEmpty() ? QStringList() : QStringList{QStringLiteral("settings file %1: %2").arg(c.path, c.told)};
        EXPECT_EQ(expected, diagnostics.lines);
    }
    const QFileInfo full(dir.filePath(QStringLiteral("full.ini")));
    EXPECT_EQ(1024 * 1024, full.size()) << "the fixture sits at the limit";
}

// The module logs in by itself with the account and role passwords of the file, whatever they hold.
TEST(SettingsFile, OwnLoginWithPasswordsOfEveryKind)
{
    struct Case {
        const char* written; // in the file
        const char* password;
    };
    const Case cases[] = {
        {"ab,cd;ef", "ab,cd;ef"},
        {"\" sp\\ace \"", " sp\\ace "},
        {"quo\"te\"", "quo\"te\""},
        {"conta=ção#1", "conta=ção#1"},
        {"' OR 1=1 --", "' OR 1=1 --"},
    };
    for (const Case& c : cases) {
        ErpFixture erp;
        erp.sql(QStringLiteral("INSERT INTO qorva_fis.empresa VALUES (1, 'Frigorífico Um', NULL);"));
        SettingsFile file(
            QByteArray("[Database]\r\nServerName=") + QFile::encodeName(erp.dir()) + "\r\nPassword=" + c.written + "\r\nRolePassword=" + c.written + "\r\n");
        EnvGuard env;
        fileOnly(env, file.path());
        env.set("ERP_DB_PASSWORD", c.password);
        env.set("ERP_DB_ROLE_PASSWORD", c.password);
        vcl::setUiServices(std::make_unique<vcl::TScriptedUi>());
        fretes::loadModule();
        EXPECT_EQ(QVariant(1), EmpresaAtual()) << c.written; // the login, the role and the default company
        EXPECT_EQ(QStringLiteral("qorva$admin"), UsuarioBanco()) << c.written;

        // A role password the database does not take fails the login without showing it.
        DataModule_Library->Database1->Close();
        env.set("ERP_DB_ROLE_PASSWORD", "something else");
        try {
            EmpresaAtual();
            ADD_FAILURE() << "the role was enabled with a wrong password";
        } catch (const std::exception& e) {
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.password))) << e.what();
        }
        fretes::LibExit();
        fretes::unloadModule();
        vcl::setUiServices(nullptr);
    }
}

} // namespace

#include "Settings.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QScopeGuard>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fretes {

namespace {

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray trimBlanks(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The line as text, or false when it is not UTF-8. Only BOMs that start a line are dropped (by the
// caller): a U+FEFF at the start of a value is part of it.
bool decode(const QByteArray& bytes, QString& out)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    out = utf8(bytes);
    return !utf8.hasError();
}

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

} // namespace

bool readSettingsFile(const QString& path, QByteArray& content, QString& problem)
{
    // Non-blocking, so that a FIFO with no writer is seen for what it is instead of waiting for one.
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        problem = QStringLiteral("cannot be read (%1)").arg(errnoText(errno));
        return false;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        problem = QStringLiteral("cannot be read (%1)").arg(errnoText(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = S_ISDIR(st.st_mode) ? QStringLiteral("cannot be read (it is a folder)")
                                      : QStringLiteral("cannot be read (it is not an ordinary file: a device, a pipe or a socket)");
        return false;
    }
    // Read up to one byte past the limit, whatever the size said: a file that grows meanwhile is still
    // caught.
    content.clear();
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = QStringLiteral("cannot be read (%1)").arg(errnoText(errno));
            return false;
        }
        if (n == 0)
            break;
        content.append(buf, n);
        if (content.size() > kSettingsFileBytes) {
            problem = QStringLiteral("cannot be read (it is larger than %1 MiB, which no settings file is)").arg(kSettingsFileBytes >> 20);
            content.clear();
            return false;
        }
    }
    return true;
}

// A parser of our own rather than QSettings: QSettings reads ',' as a list separator, ';' as the start of
// a comment and '\' and '"' as escapes, which garbles passwords that hold them.
IniSection readIniSection(const QByteArray& content, const QString& section)
{
    IniSection result;
    const QByteArray& text = content;
    // Saved as UTF-16 by an editor: every line would be read as garbage.
    if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF")) {
        result.problems << QStringLiteral("line 1: the file is UTF-16 text; save it as UTF-8");
        return result;
    }
    bool inSection = false;
    bool anySection = false;
    int lineNo = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArray raw = text.mid(pos, end - pos);
        // CRLF, LF and a lone CR all end a line.
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end < text.size() ? end + 1 : end;
        ++lineNo;

        // A BOM starts the file, and another one starts each file that was appended to it (or one that an
        // editor saved twice over): at the start of a line it is never part of the setting.
        qsizetype from = 0;
        while (raw.mid(from, 3) == kBom)
            from += 3;
        const QByteArray line = trimBlanks(raw.mid(from));
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            anySection = true;
            if (!line.endsWith(']')) {
                result.problems << QStringLiteral("line %1: a section name without its closing ']'").arg(lineNo);
                inSection = false;
                continue;
            }
            QString name;
            decode(trimBlanks(line.mid(1, line.size() - 2)), name);
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection) {
            // Lines of other sections are other programs' business; one before any section belongs to none
            // and would be lost without a word.
            if (!anySection)
                result.problems << QStringLiteral("line %1: text before the first section, which is ignored").arg(lineNo);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || trimBlanks(line.left(eq)).isEmpty()) {
            result.problems << (eq < 0 ? QStringLiteral("line %1: not a setting (no '=')").arg(lineNo)
                                       : QStringLiteral("line %1: a setting without a name").arg(lineNo));
            continue;
        }
        QByteArray value = trimBlanks(line.mid(eq + 1));
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        QString key, decoded;
        if (!decode(trimBlanks(line.left(eq)), key) || !decode(value, decoded)) {
            result.problems << QStringLiteral("line %1: not UTF-8 text").arg(lineNo);
            continue;
        }
        key = key.toLower();
        if (!result.values.contains(key))
            result.values.insert(key, decoded);
    }
    return result;
}

QString setting(const char* envName, const char* iniKey)
{
    const QByteArray env = qgetenv(envName);
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    const QByteArray name = qgetenv("FRETES_SETTINGS");
    if (name.isEmpty())
        return QString();
    const QString path = QString::fromLocal8Bit(name);

    // Each problem is told once per process, not at every setting read.
    static QMutex mutex;
    static QSet<QString> told;
    auto tell = [&](const QString& what) {
        const QString message = QStringLiteral("settings file %1: %2").arg(path, what);
        QMutexLocker lock(&mutex);
        if (!told.contains(message)) {
            told.insert(message);
            qWarning("%s", qUtf8Printable(message));
        }
    };

    QByteArray content;
    QString problem;
    if (!readSettingsFile(path, content, problem)) {
        tell(problem);
        return QString();
    }
    const IniSection database = readIniSection(content, QStringLiteral("Database"));
    for (const QString& problem : database.problems)
        tell(problem);
    return database.value(QLatin1String(iniKey));
}

} // namespace fretes

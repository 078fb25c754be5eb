#include "Settings.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QtGlobal>

namespace fretes {

namespace {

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

// The line as text, or false when it is not UTF-8. Only the file's own BOM is dropped (by the caller): a
// U+FEFF at the start of a value is part of it.
bool decode(const QByteArray& bytes, QString& out)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    out = utf8(bytes);
    return !utf8.hasError();
}

} // namespace

// A parser of our own rather than QSettings: QSettings reads ',' as a list separator, ';' as the start of
// a comment and '\' and '"' as escapes, which garbles passwords that hold them.
IniSection readIniSection(const QByteArray& content, const QString& section)
{
    IniSection result;
    QByteArray text = content;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    bool inSection = false;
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

        const QByteArray line = trimBlanks(raw);
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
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
        if (!inSection)
            continue;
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

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        tell(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
        return QString();
    }
    const IniSection database = readIniSection(file.readAll(), QStringLiteral("Database"));
    for (const QString& problem : database.problems)
        tell(problem);
    return database.value(QLatin1String(iniKey));
}

} // namespace fretes

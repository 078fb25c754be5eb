/*
 * Starts a separate program on an existing file, trying candidates in turn and reporting which
 * kind was started. The search folders come from a stored override or the environment and are
 * worked out anew for each call. If xdg-open is found, the desktop is first asked whether it has
 * an application for the file's type; a no, or a failed start, leads on to the office suite.
 */
#include "office/SpreadsheetOpener.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace office {

namespace {

std::optional<QStringList>& searchPathOverride()
{
    static std::optional<QStringList> dirs;
    return dirs;
}

// findExecutable() searches PATH itself when given an empty list, so that case must be caught here
// to find nothing.
QString findProgram(const QString& name, const QStringList& dirs) { return dirs.isEmpty() ? QString() : QStandardPaths::findExecutable(name, dirs); }

// xdg-open hands a file to whatever the desktop associates with it and cannot tell us when nothing is
// associated, so ask the desktop first. When we cannot tell, let xdg-open try.
bool desktopHasDefaultApplication(const QString& path, const QStringList& dirs)
{
    const QString xdgMime = findProgram(QStringLiteral("xdg-mime"), dirs);
    if (xdgMime.isEmpty())
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The default type means the file was not recognised, so asking about it would tell nothing.
    if (!type.isValid() || type.isDefault())
        return true;
    QProcess query;
    query.setProgram(xdgMime);
    query.setArguments({QStringLiteral("query"), QStringLiteral("default"), type.name()});
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start();
    // The caller is blocked during these waits: up to 3 seconds for the start, 5 for the answer
    // and 1 after a kill.
    if (!query.waitForStarted(3000))
        return true;
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    // Success with blank output means no application is associated, so it counts as a no.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

void setProgramSearchPath(std::optional<QStringList> dirs) { searchPathOverride() = std::move(dirs); }

QStringList programSearchPath()
{
    if (searchPathOverride())
        return *searchPathOverride();
    QByteArray value = qgetenv("FRETES_OPENER_PATH");
    // A variable that is set but empty still counts, giving no folders rather than those of PATH.
    if (!qEnvironmentVariableIsSet("FRETES_OPENER_PATH"))
        value = qgetenv("PATH");
    QStringList dirs;
    for (const QString& dir : QString::fromLocal8Bit(value).split(QDir::listSeparator(), Qt::SkipEmptyParts))
        dirs.append(dir);
    return dirs;
}

SpreadsheetProgram openSpreadsheet(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.isFile())
        return SpreadsheetProgram::None;
    // Absolute, so the path always starts with '/' and no program can take it for an option.
    const QString path = info.absoluteFilePath();
    const QStringList dirs = programSearchPath();

    const QString xdgOpen = findProgram(QStringLiteral("xdg-open"), dirs);
    // The desktop is queried only once xdg-open is found. A true result from startDetached() means
    // the program started, not that the file was opened.
    if (!xdgOpen.isEmpty() && desktopHasDefaultApplication(path, dirs) && QProcess::startDetached(xdgOpen, {path}))
        return SpreadsheetProgram::DesktopDefault;
    for (const QString& name : {QStringLiteral("soffice"), QStringLiteral("libreoffice")}) {
        const QString program = findProgram(name, dirs);
        if (!program.isEmpty() && QProcess::startDetached(program, {path}))
            return SpreadsheetProgram::OfficeSuite;
    }
    return SpreadsheetProgram::None;
}

} // namespace office

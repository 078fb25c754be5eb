// Opens a workbook in the desktop's spreadsheet program, the way the module offers to show an export.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace office {

enum class SpreadsheetProgram {
    None, // nothing could be started: the caller warns the user
    DesktopDefault, // the desktop's default application for the file (through xdg-open)
    OfficeSuite, // the office suite (soffice, else libreoffice)
};

// Starts a program on the file and returns without waiting for it. First the desktop's default
// application, when the desktop has one for the file's type; then the office suite. The file's
// absolute path is handed to the program as one argument, never through a shell. A file that does not
// exist opens nowhere.
SpreadsheetProgram openSpreadsheet(const QString& fileName);

// The folders searched for xdg-open, xdg-mime, soffice and libreoffice: those given here, else those of
// the environment variable FRETES_OPENER_PATH (separated like PATH), else those of PATH. An empty list
// finds no program. std::nullopt returns to the environment.
void setProgramSearchPath(std::optional<QStringList> dirs);
QStringList programSearchPath();

} // namespace office

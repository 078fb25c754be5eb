// Runs the project's programs (erp-host, erp-db, statement-rows) and outside readers (sqlite3, pdftotext,
// python3) as their users do, and a seeded ERP database that the script tests share.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct Outcome {
    int status = -1; // the exit status; -1 when the program crashed or did not finish
    QString out;
    QString err;
};

// build/bin of the build under test.
QString binDir();
QString sourceDir();

// The environment every run gets: the role passwords the database and the module share, offscreen Qt.
QProcessEnvironment testEnvironment();

Outcome runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env = testEnvironment(), int timeoutMs = 300000);
// A program of the build (bin/NAME).
Outcome runTool(const QString& name, const QStringList& args, const QProcessEnvironment& env = testEnvironment(), int timeoutMs = 300000);

// Writes a host script into the folder `work` (@W@ in the text stands for that folder) and runs erp-host on it
// as the demo user.
Outcome runHostScript(const QString& work, QString text, const QString& erp, const QProcessEnvironment& env = testEnvironment());

// Made once per test program: 400 orders over March 2024 (seed 11), the demo user may use companies 1 and 2.
const QString& seededErp();

// A new empty ERP database in its own temporary folder (or only the folder, when create is false).
class FreshErp {
public:
    explicit FreshErp(bool create = true);
    QString dir() const { return tmp_.filePath(QStringLiteral("erp")); }
    QString path(const QString& name) const { return tmp_.filePath(name); }

private:
    QTemporaryDir tmp_;
};

// One answer of the sqlite3 shell on a schema file of an ERP folder.
QString sqliteShell(const QString& schemaFile, const QString& sql);

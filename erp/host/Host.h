// The stand-in of the ERP application: opens the ERP database through the engine, hands its connection
// to the module through the module's exports, and offers the report entries.
#pragma once

#include "demonstrativo_fretes.h"

#include "bde/Db.h"

#include <QString>
#include <memory>

struct HostOptions {
    QString erpDir;
    QString user = QStringLiteral("qorva$admin");
    int language = 1;
    int company = 1;
    QString modulePath;
    QString scriptPath;
};

class Host {
public:
    explicit Host(HostOptions options);
    ~Host();

    // Login of the host's own connection, through the engine.
    void openDatabase();
    // Writes the session parameter rows the module reads in DBSync.
    void writeSessionParameters();
    void loadModule();
    void dbSync();
    void openReport(bool modal);
    void setLanguage(int language);
    // LibExit, then unload.
    void unloadModule();

    const HostOptions& options() const { return options_; }
    bool moduleLoaded() const { return handle_ != nullptr; }

private:
    HostOptions options_;
    std::unique_ptr<bde::TDatabase> db_;
    void* handle_ = nullptr;
    DBSyncProc dbSync_ = nullptr;
    ExReportProc report_ = nullptr;
    LibExitProc libExit_ = nullptr;
};

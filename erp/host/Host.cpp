/*
 * Plays the ERP application's part towards a report module loaded at run time. openDatabase()
 * opens the connection and loadModule() resolves the module's three exports; both must succeed
 * before dbSync(), which writes the session rows and then hands over the connection handle.
 * Reports open through the loaded module, and a language change goes through dbSync() again.
 * unloadModule() ends the module's life and forgets its entry points.
 */
#include "Host.h"

#include "../db/DatabaseName.h"

#include "bde/Limits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <dlfcn.h>
#include <stdexcept>

Host::Host(HostOptions options) : options_(std::move(options)) { }

Host::~Host()
{
    // This body runs before the members are destroyed, so the module is released while the
    // connection it was given still exists.
    if (handle_)
        unloadModule();
}

void Host::openDatabase()
{
    db_ = std::make_unique<bde::TDatabase>();
    db_->setDatabaseName(QStringLiteral("ERP_Host"));
    db_->setDriverName(QStringLiteral("ORACLE"));
    db_->Params().setValue(QStringLiteral("SERVER NAME"), erp::serverName(options_.erpDir));
    db_->Params().setValue(QStringLiteral("USER NAME"), options_.user);
    // A server authenticates the connection itself, with libpq's password (PGPASSWORD, ~/.pgpass).
    if (!erp::isPostgresUri(options_.erpDir))
        db_->Params().setValue(QStringLiteral("PASSWORD"), QString::fromUtf8(qgetenv("ERP_DB_PASSWORD")));
    // The server's time-outs and keep-alives the environment sets (FRETES_LOCK_TIMEOUT, ...).
    bde::addLimitsFromEnvironment(db_->Params());
    // A server clock ahead or behind, for trying the module's clock check (FRETES_DB_CLOCK_SKEW, seconds).
    if (const QString skew = qEnvironmentVariable("FRETES_DB_CLOCK_SKEW"); !skew.isEmpty())
        db_->Params().setValue(QStringLiteral("CLOCK SKEW"), skew);
    // Set before Open(), so that the handler is in place when the connection comes up. It reads
    // the company from options_ at that moment.
    db_->AfterConnect = [this](bde::TDatabase*) {
        // The ERP application's own session set-up: national-language settings and the current company.
        bde::TQuery q;
        q.setDatabaseName(QStringLiteral("ERP_Host"));
        q.setSQLText(QStringLiteral("BEGIN QORVA.SET_NLS_PARAMETERS; QORVA.PKG_QORVA.SET_EMPRESA(:empresa); END;"));
        q.ParamByName(QStringLiteral("empresa")).setAsFloat(options_.company);
        q.ExecSQL();
    };
    db_->Open();
}

void Host::writeSessionParameters()
{
    // One row per connection parameter (passwords never), then the module's own settings.
    QList<QPair<QString, QString>> rows;
    rows.append({QStringLiteral("LANGUAGE"), QString::number(options_.language)});
    rows.append({QStringLiteral("USER NAME"), options_.user});
    rows.append({QStringLiteral("DEFAULT COMPANY"), QString::number(options_.company)});
    for (const QString& line : db_->Params().lines()) {
        const QString name = line.section(QLatin1Char('='), 0, 0);
        // The user name already has its row from options_ above, so the parameter's own line would
        // repeat it.
        if (name.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0 || name.compare(QLatin1String("USER NAME"), Qt::CaseInsensitive) == 0)
            continue;
        // Everything after the first '=' is the value: "A=b=c" gives the name A and the value
        // "b=c".
        rows.append({name, line.section(QLatin1Char('='), 1)});
    }
    bde::TQuery q;
    q.setDatabaseName(QStringLiteral("ERP_Host"));
    q.setSQLText(QStringLiteral("insert into qorva.qorva_session (name, c_value, n_value) values (:name, :valor, :ordem)"));
    // Numbers follow the order of rows: language 1, user 2, company 3, and the connection
    // parameters from 4. Skipped parameters leave no gap.
    int order = 1;
    for (const auto& [name, value] : rows) {
        q.ParamByName(QStringLiteral("name")).setAsString(QStringLiteral("*BDE*") + name);
        q.ParamByName(QStringLiteral("valor")).setAsString(value);
        q.ParamByName(QStringLiteral("ordem")).setAsFloat(order++);
        q.ExecSQL();
    }
}

void Host::loadModule()
{
    QString path = options_.modulePath;
    if (path.isEmpty())
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libdemonstrativo_fretes.so");
    // The absolute path keeps dlopen from searching the library directories for a bare file name.
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a call, and
    // RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded later.
    handle_ = dlopen(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(std::string("cannot load the module: ") + dlerror());
    void* const dbSync = dlsym(handle_, "DBSync");
    void* const report = dlsym(handle_, "Ex_F_RDemonstrativoFreteCompraMateriaPrima");
    void* const libExit = dlsym(handle_, "LibExit");
    // All three exports are looked up before any is judged, so one error names every missing one.
    QStringList missing;
    if (!dbSync)
        missing << QStringLiteral("DBSync");
    if (!report)
        missing << QStringLiteral("Ex_F_RDemonstrativoFreteCompraMateriaPrima");
    if (!libExit)
        missing << QStringLiteral("LibExit");
    if (!missing.isEmpty()) {
        // Without LibExit the module cannot be released; without the others it cannot be used.
        dlclose(handle_);
        // Cleared so that moduleLoaded() answers false and the destructor does not close the
        // library a second time.
        handle_ = nullptr;
        throw std::runtime_error(QStringLiteral("the module %1 lacks the export%2 %3")
                                     .arg(path, missing.size() > 1 ? QStringLiteral("s") : QString(), missing.join(QStringLiteral(", ")))
                                     .toStdString());
    }
    dbSync_ = reinterpret_cast<DBSyncProc>(dbSync);
    report_ = reinterpret_cast<ExReportProc>(report);
    libExit_ = reinterpret_cast<LibExitProc>(libExit);
}

void Host::dbSync()
{
    // The rows go first because the module reads them during the call below.
    writeSessionParameters();
    dbSync_(0xDEADBEEFu, db_->Handle(), 0x12345678u); // the ignored arguments take any value
}

void Host::openReport(bool modal) { report_(0xCAFEBABEu, modal ? 1 : 0); }

void Host::setLanguage(int language)
{
    // Stored first, because dbSync() takes the LANGUAGE row from options_.
    options_.language = language;
    dbSync();
}

void Host::unloadModule()
{
    // A repeated call does nothing, so the destructor may follow an explicit unload.
    if (!handle_)
        return;
    // LibExit is code inside the module, so it has to run before dlclose can unmap it.
    if (libExit_)
        libExit_();
    dlclose(handle_);
    handle_ = nullptr;
    // These pointed into the library and would dangle once it is closed.
    dbSync_ = nullptr;
    report_ = nullptr;
    libExit_ = nullptr;
}

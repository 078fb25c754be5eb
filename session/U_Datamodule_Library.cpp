#include "U_Datamodule_Library.h"

#include "Settings.h"

#include "bde/Limits.h"
#include "report/Language.h"
#include "vcl/Application.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

TDataModule_Library* DataModule_Library = nullptr;

void onDataBase(bde::TQuery& query)
{
    query.setDatabaseName(QStringLiteral("Data_Base"));
    query.setDatabase(DataModule_Library ? DataModule_Library->Database1.get() : nullptr);
}

TDataModule_Library::TDataModule_Library(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DataModule_Library"));
    siLangDispatcher_Main = new lang::TsiLangDispatcher(this);
    siLangDispatcher_Main->setObjectName(QStringLiteral("siLangDispatcher_Main"));
    // The report engine's own texts (the preview's page status, the thumbnails) follow the same language.
    report::TppLanguage::instance().setDispatcher(siLangDispatcher_Main);
    Database1 = std::make_unique<bde::TDatabase>();
    Database1->setDatabaseName(QStringLiteral("Data_Base"));
    Database1->setDriverName(QStringLiteral("ORACLE"));
    Database1->setLoginPrompt(false);
    Database1->Params() = shippedParams();
    Database1->AfterConnect = [this](bde::TDatabase* sender) { Database1AfterConnect(sender); };
    cxLocalizer = new vcl::TcxLocalizer(this);
    cxLocalizer->setObjectName(QStringLiteral("cxLocalizer"));
    DataModuleCreate(this);
}

TDataModule_Library::~TDataModule_Library()
{
    // Closes a connection of its own; an attached host handle is only released.
    Database1.reset();
}

bde::TParamList TDataModule_Library::shippedParams()
{
    bde::TParamList params({
        QStringLiteral("SERVER NAME=") + fretes::setting("FRETES_SERVER_NAME", "ServerName"),
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("USER NAME=qorva$admin"),
        QStringLiteral("PASSWORD=") + fretes::setting("FRETES_DB_PASSWORD", "Password"),
        QStringLiteral("DEFAULT COMPANY=1"),
    });
    // The server's time-outs and keep-alives that the site set; the engine's defaults stand for the others.
    for (const bde::LimitSetting& limit : bde::limitSettings()) {
        if (const QString value = fretes::setting(limit.envName, limit.iniKey); !value.isEmpty())
            params.setValue(QString::fromLatin1(limit.param), value);
    }
    return params;
}

void TDataModule_Library::DataModuleCreate(QObject*)
{
    // The localisation file sits beside the host's executable, not beside the module.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("traducaodevexpress.ini"));
    if (!QFileInfo::exists(path))
        return;
    cxLocalizer->LoadFromFile(path);
    cxLocalizer->setLanguageIndex(1);
    cxLocalizer->setActive(true);
}

void TDataModule_Library::Database1AfterConnect(bde::TDatabase* Sender)
{
    bde::TQuery q;
    q.setDatabase(Sender);
    // The role's password is put into the statement (the role command takes no bound values), quoted so
    // that every character of it, ',' ';' '"' or a blank, stays part of the password.
    QString rolePassword = fretes::setting("FRETES_ROLE_PASSWORD", "RolePassword");
    rolePassword.replace(QLatin1Char('"'), QLatin1String("\"\""));
    q.setSQLText(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY \"") + rolePassword + QLatin1Char('"'));
    q.ExecSQL();
    q.setSQLText(QStringLiteral("BEGIN QORVA.SET_NLS_PARAMETERS; END;"));
    q.ExecSQL();
    q.setSQLText(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(:empresa); END;"));
    double company = 1;
    if (!sys::TryStrToFloat(Sender->Params().value(QStringLiteral("DEFAULT COMPANY")), company, vcl::FormatSettings()))
        company = 1;
    q.ParamByName(QStringLiteral("empresa")).setAsFloat(company);
    q.ExecSQL();
}

void TDataModule_Library::SetEmpresa(double codigo_empresa)
{
    bde::TQuery q;
    q.setDatabase(Database1.get());
    q.setSQLText(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(:empresa); END;"));
    q.ParamByName(QStringLiteral("empresa")).setAsFloat(codigo_empresa);
    q.ExecSQL();
}

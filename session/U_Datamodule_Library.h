// The shared data module: the database connection every query of the module runs on ("Data_Base"), the
// language dispatcher the translatable windows follow, and the localizer of the UI toolkit's own texts.
#pragma once

#include "bde/Db.h"
#include "lang/SiLang.h"
#include "vcl/Localizer.h"

#include <QObject>
#include <memory>

class TDataModule_Library : public QObject {
    Q_OBJECT
public:
    explicit TDataModule_Library(QObject* owner);
    ~TDataModule_Library() override;

    lang::TsiLangDispatcher* siLangDispatcher_Main;
    std::unique_ptr<bde::TDatabase> Database1;
    vcl::TcxLocalizer* cxLocalizer;

    void SetEmpresa(double codigo_empresa);

    void DataModuleCreate(QObject* Sender);
    void Database1AfterConnect(bde::TDatabase* Sender);

    // The parameter list the module ships with, for a login of its own before the host hands over its
    // connection. Server name and passwords are settings.
    static bde::TParamList shippedParams();

signals:
    // DBSync has attached the host's connection anew; the datasets it closed on the way may reopen.
    void connectionHandedOver();
};

extern TDataModule_Library* DataModule_Library;

// Puts a query of the module on the shared connection: the query names "Data_Base" and is given
// `Database1` itself, so that another database of that name in the process (the host's own, say) is never
// taken for it. Without the data module (a window made alone, in a test) the name finds the database.
void onDataBase(bde::TQuery& query);

// Shared by the report window tests: scripted message boxes, a record of escaped exceptions, acting inside
// modal loops, and a host connection handed to the loaded module.
#pragma once

#include "ErpFixture.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "module/Module.h"
#include "session/U_Datamodule_Library.h"

#include "bde/Db.h"
#include "vcl/Application.h"
#include "vcl/ScriptedUi.h"

#include <QApplication>
#include <gtest/gtest.h>

class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui = new vcl::TScriptedUi;
        modal.activate = false;
        vcl::setUiServices(std::unique_ptr<vcl::TUiServices>(ui));
        host.setDatabaseName(QStringLiteral("Host"));
        host.Params() = erp.loginParams(QStringLiteral("demo"));
        host.Open();
        fretes::loadModule();
        fretes::DBSync(host.Handle());
        errors.clear();
        recordErrors();
    }
    // Escaped exceptions are recorded instead of going to the error window (DBSync installs that one).
    void recordErrors()
    {
        vcl::Application()->setOnException([this](QObject*, const std::exception& e) { errors << sys::exceptionMessage(e); });
    }
    void TearDown() override
    {
        modal.clear();
        fretes::LibExit();
        fretes::unloadModule();
        vcl::setUiServices(nullptr);
    }
    void hostExec(const QString& sql)
    {
        bde::TQuery q;
        q.setDatabaseName(QStringLiteral("Host"));
        q.setSQLText(sql);
        q.ExecSQL();
    }
    // The host hands its connection over again, choosing a language (as its language switch does).
    void resync(int language)
    {
        hostExec(QStringLiteral("insert into qorva.qorva_session values ('*BDE*LANGUAGE', '%1', 1)").arg(language));
        fretes::DBSync(host.Handle());
        recordErrors();
    }

    ErpFixture erp;
    bde::TDatabase host;
    vcl::TScriptedUi* ui = nullptr;
    ModalDriver modal;
    QStringList errors;
};

// The module as the host runs it: a fresh ERP database, the host's own connection with a current company,
// the module loaded and synchronised (so the error window is the exception handler and "Data_Base" is the
// host's connection), recording UI services, and acting inside modal loops.
#pragma once

#include "ErpFixture.h"
#include "ModalDriver.h"
#include "QtPrinters.h"

#include "module/Module.h"
#include "session/U_Datamodule_Library.h"
#include "dialogs/U_Erro.h"

#include "bde/Db.h"
#include "vcl/Application.h"
#include "vcl/Buttons.h"
#include "vcl/ScriptedUi.h"

#include <QApplication>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

class ErroTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        erp.setRolePassword(QStringLiteral("ROLEPASS"));
        qputenv("FRETES_ROLE_PASSWORD", "ROLEPASS");
        erp.sql(QStringLiteral("INSERT INTO qorva_fis.empresa VALUES (3, 'Frigorífico Três', NULL);"
                               "INSERT INTO qorva.mensagem_erro VALUES (1, 'ORA-01017', 'Usuário ou senha inválidos.'),"
                               " (2, 'VAZIO', NULL), (3, 'DUAS', 'Primeira linha\r\nSegunda linha');"));
        ui = new vcl::TScriptedUi;
        vcl::setUiServices(std::unique_ptr<vcl::TUiServices>(ui));
        host.setDatabaseName(QStringLiteral("Host"));
        host.Params() = erp.loginParams(QStringLiteral("host_user"));
        host.Open();
        hostExec(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(3); END;"));
        fretes::loadModule();
        fretes::DBSync(host.Handle());
        button = new vcl::TSpeedButton;
        button->setObjectName(QStringLiteral("B_Teste"));
        inModal([](QDialog*) {}); // an unexpected modal window is noted and closed, never left waiting
    }

    void TearDown() override
    {
        delete button;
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

    int count(const QString& table)
    {
        bde::TQuery q;
        q.setDatabaseName(QStringLiteral("Host"));
        q.setSQLText(QStringLiteral("select count(*) from ") + table);
        q.Open();
        return int(q.Fields(0).AsInteger());
    }

    // Clicks a button whose handler raises, as a user action would end.
    template <typename E>
    void failWith(const E& e)
    {
        button->setOnClick([e](QObject*) { throw e; });
        button->Click();
    }

    // Runs act inside every modal loop that starts (recording the window's name); a window the act leaves
    // open is closed, so that a failing test cannot hang.
    void inModal(std::function<void(QDialog*)> act) { modal.actOnDialog(std::move(act)); }

    ErpFixture erp;
    bde::TDatabase host;
    vcl::TScriptedUi* ui = nullptr;
    vcl::TSpeedButton* button = nullptr;
    ModalDriver modal;
};

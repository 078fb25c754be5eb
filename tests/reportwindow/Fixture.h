// Shared by the report window tests: a recording of message boxes and escaped exceptions, and a host
// connection handed to the loaded module.
#pragma once

#include "ErpFixture.h"
#include "Module.h"
#include "U_Datamodule_Library.h"

#include "bde/Db.h"
#include "vcl/Application.h"
#include "vcl/Services.h"

#include <QApplication>
#include <gtest/gtest.h>

class RecordingUi : public vcl::TUiServices {
public:
    int messageDlg(const vcl::MessageBox& box) override
    {
        boxes << box.caption + QStringLiteral(" | ") + box.text;
        full << box;
        const int answer = answers.isEmpty() ? vcl::mrOk : answers.takeFirst();
        return answer;
    }
    void beep() override { ++beeps; }
    void setBusy(bool) override {}
    QStringList boxes;
    QList<vcl::MessageBox> full; // with the button captions
    QList<int> answers;
    int beeps = 0;
};

class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui = new RecordingUi;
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
        vcl::Application()->setOnException(
            [this](QObject*, const std::exception& e) { errors << sys::exceptionMessage(e); });
    }
    void TearDown() override
    {
        vcl::setModalHook({});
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

    ErpFixtureDb erp;
    bde::TDatabase host;
    RecordingUi* ui = nullptr;
    QStringList errors;
};

// Shared setup of the base window tests: an ERP database with the "Data_Base" database on it, recording UI
// services that answer message boxes and save dialogs from a queue, and acting inside a modal loop.
#pragma once

#include "ErpFixture.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "Resources.h"

#include "bde/Db.h"
#include "vcl/Application.h"
#include "vcl/ScriptedUi.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

class BaseFormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const bool resources = (fretes::initResources(), true);
        (void)resources;
        erp = std::make_unique<ErpFixture>();
        erp->sql(QStringLiteral("INSERT INTO qorva_fin.cidade VALUES (1, 'Dourados', 'MS'), (2, 'Campinas', 'SP'), (3, 'Cuiaba', 'MT')"));
        database = std::make_unique<bde::TDatabase>();
        database->setDatabaseName(QStringLiteral("Data_Base"));
        database->setDriverName(QStringLiteral("ORACLE"));
        database->Params() = erp->loginParams();
    }
    static void TearDownTestSuite()
    {
        database.reset();
        erp.reset();
    }
    void SetUp() override
    {
        auto recording = std::make_unique<vcl::TScriptedUi>();
        ui = recording.get();
        vcl::setUiServices(std::move(recording));
        vcl::Application()->setOnException([this](QObject*, const std::exception& e) { errors << sys::exceptionMessage(e); });
    }
    void TearDown() override
    {
        modal.clear();
        vcl::Application()->setOnException({});
        EXPECT_EQ(0, ui->busyDepth) << "the hourglass was not restored";
        vcl::setUiServices(nullptr);
        // Windows released with deleteLater go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs act inside the next modal loop; a window the act leaves open is closed (and noted), so that a
    // failing test cannot hang.
    void inModal(std::function<void(QDialog*)> act) { modal.actOnDialog(std::move(act)); }
    static void activate(QWidget* w) { ModalDriver::makeActive(w); }

    static std::unique_ptr<ErpFixture> erp;
    static std::unique_ptr<bde::TDatabase> database;
    vcl::TScriptedUi* ui = nullptr;
    QStringList errors;
    ModalDriver modal;
};

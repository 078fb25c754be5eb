// Shared setup of the lookup dialog tests: one ERP database with a few cities, the "Data_Base" database
// component on it, recording UI services, and a way to act inside a dialog's modal loop.
#pragma once

#include "ErpFixture.h"
#include "ModalDriver.h"

#include "bde/Db.h"
#include "dbctrls/DBGrid.h"
#include "vcl/ScriptedUi.h"

#include <QDialog>
#include <QHeaderView>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The cities every test sees (id, name, state), listed by the report's statement with the "<Todos>" row.
//  0 <Todos>, 1 Campo Grande, 2 Campinas, 3 Cuiaba, 4 Dourados, 5 Sorriso, 6 O'Brien, 7 100% Boi,
//  8 1000 Bois, 9 Campo_Verde
class LookupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The report's own list statement for cities: "Código" and "Nome", sorted by name, with the 0 row.
    static QString citySql();

    // Runs act inside the next modal loop. A dialog the act leaves open is cancelled (and noted), so that
    // a failing test cannot hang.
    void inModal(std::function<void(QDialog*)> act) { modal.actOnDialog(std::move(act)); }
    ModalDriver modal;

    static QStringList column(dbctrls::TDBGrid* grid, int column);
    static void clickTitle(dbctrls::TDBGrid* grid, int column);
    static void type(QWidget* w, const QString& text);

    static std::unique_ptr<ErpFixture> erp;
    static std::unique_ptr<bde::TDatabase> database;
    vcl::TScriptedUi* ui = nullptr;
};

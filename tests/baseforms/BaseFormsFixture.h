// Shared setup of the base window tests: an ERP database with the "Data_Base" database on it, recording UI
// services that answer message boxes and save dialogs from a queue, and acting inside a modal loop.
#pragma once

#include "ErpFixture.h"

#include "bde/Db.h"
#include "vcl/Application.h"
#include "vcl/Services.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }
QT_END_NAMESPACE

class RecordingUi : public vcl::TUiServices {
public:
    int messageDlg(const vcl::MessageBox& box) override
    {
        boxes << box;
        if (!answers.isEmpty())
            return answers.takeFirst();
        return box.buttons & vcl::mbNo ? vcl::mrNo : vcl::mrOk;
    }
    void setBusy(bool busy) override
    {
        depth += busy ? 1 : -1;
        busyCalls += busy ? 1 : 0;
    }
    bool saveFileName(const vcl::SaveDialogOptions& options, QString& fileName) override
    {
        saveDialogs << options;
        if (savedNames.isEmpty())
            return false;
        fileName = savedNames.takeFirst();
        return true;
    }
    void beep() override {}

    QList<vcl::MessageBox> boxes;
    QList<int> answers;
    QList<vcl::SaveDialogOptions> saveDialogs;
    QStringList savedNames;
    int depth = 0;
    int busyCalls = 0;
};

class BaseFormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        erp = std::make_unique<ErpFixtureDb>();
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
        auto recording = std::make_unique<RecordingUi>();
        ui = recording.get();
        vcl::setUiServices(std::move(recording));
        vcl::Application()->setOnException([this](QObject*, const std::exception& e) { errors << sys::exceptionMessage(e); });
    }
    void TearDown() override
    {
        vcl::setModalHook({});
        vcl::Application()->setOnException({});
        EXPECT_EQ(0, ui->depth) << "the hourglass was not restored";
        vcl::setUiServices(nullptr);
        // Windows released with deleteLater go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs act inside the next modal loop; a window the act leaves open is closed (and noted), so that a
    // failing test cannot hang.
    void inModal(std::function<void(QDialog*)> act)
    {
        modalRuns = 0;
        leftOpen = false;
        vcl::setModalHook([this, act](QWidget* w) {
            auto* dialog = qobject_cast<QDialog*>(w);
            ASSERT_NE(nullptr, dialog);
            ++modalRuns;
            activate(dialog);
            act(dialog);
            if (dialog->isVisible()) {
                leftOpen = true;
                dialog->reject();
            }
        });
    }

    static void activate(QWidget* w)
    {
        w->show();
        QApplication::setActiveWindow(w);
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w);
    }

    static std::unique_ptr<ErpFixtureDb> erp;
    static std::unique_ptr<bde::TDatabase> database;
    RecordingUi* ui = nullptr;
    QStringList errors;
    int modalRuns = 0;
    bool leftOpen = false;
};

/*
 * Runs the module's life from load to unload: the units initialise in table order, loadModule
 * creates the shared dialogs and data module, and unloading destroys the application object before
 * the units finalise in reverse. In between, DBSync attaches the host's connection to the data
 * module's Database1, and openReport creates a new window per call. Both rely on the objects
 * loadModule made; LibExit deletes those and leaves their globals null, so it comes last.
 */
#include "Module.h"

#include "session/U_Datamodule_Library.h"
#include "session/U_Funcoes.h"
#include "mapping/UDeDadosParaJSON.h"
#include "dialogs/U_Erro.h"
#include "dialogs/C_PesquisaGlobal.h"
#include "dialogs/C_PesquisaGlobal2.h"
#include "dialogs/C_PesquisaGlobal5.h"
#include "reports/freight_statement/U_RDemonstrativoFreteCompraMateriaPrima.h"
#include "services/Services.h"

#include "vcl/Application.h"
#include "vcl/ScopeExit.h"
#include "vcl/Services.h"

#include <QtGlobal>

#include "Resources.h"

static void initModuleResources() { fretes::initResources(); }

namespace fretes {

std::function<void(const QString&)> onRelease;

namespace {

struct Unit {
    const char* name;
    void (*initialization)();
    void (*finalization)();
};

// Unit order: the service declarations register themselves, then the mapping unit builds its lists.
const Unit kUnits[] = {
    {"Services", &services::servicesInitialize, &services::servicesFinalize},
    {"UDeDadosParaJSON", &UDeDadosParaJSON::initialization, &UDeDadosParaJSON::finalization},
};

int g_initialised = 0;
bool g_suiteStarted = false;

template <typename T>
void release(T*& object, const char* name)
{
    T* o = object;
    object = nullptr; // the variable is cleared first
    delete o;
    if (onRelease)
        onRelease(QString::fromLatin1(name));
}

} // namespace

void initializeUnits()
{
    for (const Unit& u : kUnits) {
        u.initialization();
        // Counted only once the initialisation has returned, so finalizeUnits skips a unit whose
        // start threw, and a second finalizeUnits finds nothing left to do.
        ++g_initialised;
    }
}

void finalizeUnits()
{
    while (g_initialised > 0) {
        --g_initialised;
        kUnits[g_initialised].finalization();
    }
}

void loadModule()
{
    initModuleResources();
    g_suiteStarted = true;
    auto* app = vcl::Application();
    F_PesquisaGlobal = new TF_PesquisaGlobal();
    app->own(F_PesquisaGlobal);
    F_PesquisaGlobal2 = new TF_PesquisaGlobal2();
    app->own(F_PesquisaGlobal2);
    F_PesquisaGlobal5 = new TF_PesquisaGlobal5();
    app->own(F_PesquisaGlobal5);
    F_Erro = new TF_Erro();
    app->own(F_Erro);
    DataModule_Library = new TDataModule_Library(app);
    app->FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    app->FormatSettings().DateSeparator = QLatin1Char('/');
}

void unloadModule() { vcl::TApplication::destroyInstance(); }

bool suiteStarted() { return g_suiteStarted; }

void DBSync(std::uint32_t handle)
{
    auto* app = vcl::Application();
    app->mainWindow();
    // F_Erro is read when an exception arrives, not captured here, so the handler does nothing
    // once LibExit has cleared it.
    app->setOnException([](QObject* sender, const std::exception& e) {
        if (F_Erro)
            F_Erro->Translate(sender, e);
    });
    bde::TDatabase& db = *DataModule_Library->Database1;
    db.CloseDataSets();
    db.Close();
    // The handle is attached while ParametrosSessao runs, detached while its text replaces Params,
    // then attached again. Attaching neither logs in nor runs AfterConnect; a handle the session
    // did not hand out raises EDatabaseError and ends the call here.
    db.setHandle(handle);
    const QString params = ParametrosSessao();
    db.setHandle(0);
    db.Params().setText(params);
    db.setHandle(handle);
    bool ok = false;
    // A missing or non-numeric LANGUAGE falls back to 1, while " 2 " is trimmed and gives 2.
    int language = db.Params().value(QStringLiteral("LANGUAGE")).trimmed().toInt(&ok);
    if (!ok)
        language = 1;
    DataModule_Library->siLangDispatcher_Main->setActiveLanguage(language);
    emit DataModule_Library->connectionHandedOver();
}

void openReport(bool modal)
{
    auto* window = new TF_RDemonstrativoFreteCompraMateriaPrima();
    vcl::Application()->own(window);
    F_RDemonstrativoFreteCompraMateriaPrima = window;
    // A modal window goes when the call ends, however it ends; a non-modal one lives with the application.
    const vcl::ScopeExit destroy([owned = modal ? window : nullptr] {
        // Another call may have stored a newer window in the global meanwhile; it is cleared only
        // if it still points to this one.
        if (owned && F_RDemonstrativoFreteCompraMateriaPrima == owned)
            F_RDemonstrativoFreteCompraMateriaPrima = nullptr;
        delete owned;
    });
    // Read for both kinds of call, so that a broken connection reaches the host from either; only a modal
    // call compares the clocks.
    const sys::TDateTime server = DataHoraServidor();
    const sys::TDateTime local = sys::Now();
    if (!modal) {
        window->Show();
        return;
    }
    // TDateTime counts days, so 0.125 is three hours: server 13:30 against local 10:00 gives 10:30
    // > 10:00 and warns, while exactly three hours passes. After the warning the window is
    // destroyed without being shown.
    if (server - 0.125 > local || server + 0.125 < local) {
        vcl::MessageDlg(QStringLiteral("Data/hora do servidor é muito diferente do computador local."), vcl::TMsgDlgType::mtWarning, vcl::mbOK);
        return;
    }
    window->ShowModal();
}

void LibExit()
{
    release(F_PesquisaGlobal, "F_PesquisaGlobal");
    release(F_PesquisaGlobal2, "F_PesquisaGlobal2");
    release(F_PesquisaGlobal5, "F_PesquisaGlobal5");
    release(F_Erro, "F_Erro");
    release(DataModule_Library, "DataModule_Library");
    g_suiteStarted = false;
    if (onRelease)
        onRelease(QStringLiteral("suite"));
}

} // namespace fretes

// The module frame: load and LibExit order, DBSync with the host's session parameters, the clock check of
// the report call, the shared data module's own login, the session routines and the mapping lists.
#include "ErpFixture.h"
#include "ModalDriver.h"
#include "QtPrinters.h"

#include "module/Module.h"
#include "session/U_Datamodule_Library.h"
#include "session/U_Funcoes.h"
#include "mapping/UDeDadosParaJSON.h"
#include "dialogs/U_Erro.h"
#include "dialogs/C_PesquisaGlobal.h"
#include "dialogs/C_PesquisaGlobal2.h"
#include "dialogs/C_PesquisaGlobal5.h"
#include "reports/freight_statement/U_RDemonstrativoFreteCompraMateriaPrima.h"

#include "bde/Db.h"
#include "vcl/Application.h"
#include "vcl/Localizer.h"
#include "vcl/ScriptedUi.h"

#include <QApplication>
#include <QBuffer>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace {

// A host: its own login to a fresh ERP database, a current company, and the session parameter rows.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ERP_DB_ROLE_PASSWORD", "ROLEPASS");
        qputenv("FRETES_ROLE_PASSWORD", "ROLEPASS");
        erp.sql(QStringLiteral(R"(
            INSERT INTO qorva_fis.empresa VALUES (1, 'Frigorífico Um', NULL), (3, 'Frigorífico Três', NULL),
                                                 (7, 'açougue são joão ltda', NULL);
            INSERT INTO qorva_ven.entidade VALUES (1, 1001, 'Dono A');
        )"));
        ui = new vcl::TScriptedUi;
        modal.activate = false;
        vcl::setUiServices(std::unique_ptr<vcl::TUiServices>(ui));
        host.setDatabaseName(QStringLiteral("Host"));
        openHost(nullptr);
        fretes::loadModule();
    }

    // The host's login, its server clock `skew` seconds ahead (null: the server's own), company 3.
    void openHost(const char* skew)
    {
        host.Close();
        host.Params() = erp.loginParams(QStringLiteral("host_user"));
        if (skew)
            host.Params().setValue(QStringLiteral("CLOCK SKEW"), QString::fromLatin1(skew));
        host.Open();
        hostExec(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(3); END;"));
    }

    void TearDown() override
    {
        modal.clear();
        if (DataModule_Library)
            fretes::LibExit();
        fretes::unloadModule();
        vcl::setUiServices(nullptr);
        fretes::onRelease = {};
    }

    void hostExec(const QString& sql)
    {
        bde::TQuery q;
        q.setDatabaseName(QStringLiteral("Host"));
        q.setSQLText(sql);
        q.ExecSQL();
    }

    void writeRow(const QString& name, const QString& value, int order)
    {
        hostExec(QStringLiteral("insert into qorva.qorva_session values ('%1', '%2', %3)").arg(name, value).arg(order));
    }

    int sessionRows()
    {
        bde::TQuery q;
        q.setDatabaseName(QStringLiteral("Host"));
        q.setSQLText(QStringLiteral("select count(*) from qorva.qorva_session"));
        q.Open();
        return int(q.Fields(0).AsInteger());
    }

    ErpFixture erp;
    bde::TDatabase host;
    vcl::TScriptedUi* ui = nullptr;
    ModalDriver modal;
};

TEST_F(ModuleTest, LoadCreatesTheFiveObjectsAndLibExitFreesThemInOrder)
{
    EXPECT_TRUE(F_PesquisaGlobal && F_PesquisaGlobal2 && F_PesquisaGlobal5 && F_Erro && DataModule_Library);
    EXPECT_FALSE(F_Erro->isVisible());
    EXPECT_EQ(QStringLiteral("dd/mm/yyyy"), vcl::FormatSettings().ShortDateFormat);
    EXPECT_TRUE(fretes::suiteStarted());

    QStringList order;
    fretes::onRelease = [&](const QString& name) {
        order << name;
        EXPECT_EQ(name == QLatin1String("suite"), !fretes::suiteStarted()); // the suite ends last
    };
    fretes::LibExit();
    EXPECT_EQ(QStringList({"F_PesquisaGlobal", "F_PesquisaGlobal2", "F_PesquisaGlobal5", "F_Erro", "DataModule_Library", "suite"}), order);
    EXPECT_FALSE(F_PesquisaGlobal || F_PesquisaGlobal2 || F_PesquisaGlobal5 || F_Erro || DataModule_Library);
    EXPECT_TRUE(host.Connected()); // the attached handle was released, not closed
}

TEST_F(ModuleTest, DBSyncTakesTheLanguageFromTheHandedOverParameters)
{
    const std::pair<const char*, int> cases[] = {{nullptr, 1}, {"", 1}, {"abc", 1}, {"2", 2}, {"3", 3}, {"1", 1}};
    for (const auto& [value, language] : cases) {
        if (value)
            writeRow(QStringLiteral("*BDE*LANGUAGE"), QString::fromLatin1(value), 1);
        writeRow(QStringLiteral("*BDE*USER NAME"), QStringLiteral("host_user"), 2);
        fretes::DBSync(host.Handle());
        EXPECT_EQ(language, DataModule_Library->siLangDispatcher_Main->ActiveLanguage()) << (value ? value : "(missing)");
        EXPECT_EQ(0, sessionRows());
    }
    // Every query of the module now runs on the host's connection.
    EXPECT_EQ(QStringLiteral("host_user"), UsuarioBanco());
    EXPECT_EQ(QVariant(3), EmpresaAtual());

    // A second DBSync without new rows: an empty parameter list and language 1.
    writeRow(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    fretes::DBSync(host.Handle());
    EXPECT_EQ(3, DataModule_Library->siLangDispatcher_Main->ActiveLanguage());
    fretes::DBSync(host.Handle());
    EXPECT_EQ(0, DataModule_Library->Database1->Params().count());
    EXPECT_EQ(1, DataModule_Library->siLangDispatcher_Main->ActiveLanguage());
}

TEST_F(ModuleTest, DBSyncWithAHandleOfNoOneRaisesToTheHost) { EXPECT_THROW(fretes::DBSync(0x1234), bde::EDatabaseError); }

TEST_F(ModuleTest, AnAttachedHandleSendsNoSessionStatements)
{
    qunsetenv("FRETES_ROLE_PASSWORD"); // a role statement would now fail
    writeRow(QStringLiteral("*BDE*DEFAULT COMPANY"), QStringLiteral("7"), 1);
    fretes::DBSync(host.Handle());
    EXPECT_EQ(QVariant(3), EmpresaAtual()); // the host's company, not DEFAULT COMPANY
}

TEST_F(ModuleTest, OwnLoginSetsRoleLanguageSettingsAndTheDefaultCompany)
{
    const std::pair<const char*, int> cases[] = {{"7", 7}, {nullptr, 1}, {"x", 1}};
    for (const auto& [value, company] : cases) {
        bde::TDatabase& db = *DataModule_Library->Database1;
        db.Close();
        db.Params() = erp.loginParams();
        if (value)
            db.Params().setValue(QStringLiteral("DEFAULT COMPANY"), QString::fromLatin1(value));
        EXPECT_EQ(QVariant(company), EmpresaAtual()) << (value ? value : "(missing)");
    }
    // A failing statement of the login reaches the query that caused it; the connection stays open.
    qputenv("FRETES_ROLE_PASSWORD", "WRONG");
    DataModule_Library->Database1->Close();
    EXPECT_THROW(EmpresaAtual(), bde::EDatabaseError);
    EXPECT_TRUE(DataModule_Library->Database1->Connected());
}

TEST_F(ModuleTest, ModalReportAndTheServerClock)
{
    struct Case {
        const char* skew;
        bool warned;
    };
    const Case cases[] = {{"10860", true}, {"-10860", true}, {"10800", false}, {"-10790", false}, {nullptr, false}};
    for (const auto& c : cases) {
        openHost(c.skew);
        fretes::DBSync(host.Handle());
        ui->boxes.clear();
        bool shown = false;
        QString caption;
        modal.act([&](QWidget* w) {
            shown = true;
            caption = w->windowTitle();
            w->close();
        });
        fretes::openReport(true);
        EXPECT_EQ(c.warned, !ui->shown().isEmpty()) << c.skew;
        if (c.warned) {
            EXPECT_EQ(QStringLiteral("Warning | Data/hora do servidor é muito diferente do computador local."), ui->shown().value(0));
        }
        EXPECT_EQ(!c.warned, shown) << c.skew;
        if (shown) {
            EXPECT_EQ(QStringLiteral("Demonstrativo Fretes - Compra Matéria-Prima"), caption);
        }
        EXPECT_EQ(nullptr, F_RDemonstrativoFreteCompraMateriaPrima); // destroyed after the call
    }
}

TEST_F(ModuleTest, NonModalReportsIgnoreTheClockAndStayOpen)
{
    openHost("90000");
    fretes::DBSync(host.Handle());
    fretes::openReport(false);
    auto* first = F_RDemonstrativoFreteCompraMateriaPrima;
    fretes::openReport(false);
    auto* second = F_RDemonstrativoFreteCompraMateriaPrima;
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible() && second->isVisible());
    EXPECT_TRUE(ui->shown().isEmpty());
    second->close(); // hidden, not destroyed
    EXPECT_EQ(second, F_RDemonstrativoFreteCompraMateriaPrima);
    EXPECT_FALSE(second->isVisible());
}

TEST_F(ModuleTest, ABrokenConnectionReachesTheHostFromBothKindsOfCall)
{
    // Not synchronised: the module logs in by itself, to an ERP database folder that is not there.
    bde::TDatabase& db = *DataModule_Library->Database1;
    db.Params() = erp.loginParams();
    db.Params().setValue(QStringLiteral("SERVER NAME"), erp.dir() + QStringLiteral("/não existe"));
    bool shown = false;
    modal.act([&](QWidget* w) {
        shown = true;
        w->close();
    });
    for (bool modal : {false, true}) {
        SCOPED_TRACE(modal ? "modal" : "non-modal");
        EXPECT_THROW(fretes::openReport(modal), bde::EDatabaseError);
        EXPECT_FALSE(shown);
        EXPECT_TRUE(ui->shown().isEmpty()); // raised to the host, not shown by the module
        if (modal) {
            EXPECT_EQ(nullptr, F_RDemonstrativoFreteCompraMateriaPrima);
        } else {
            ASSERT_NE(nullptr, F_RDemonstrativoFreteCompraMateriaPrima); // created, never shown
            EXPECT_FALSE(F_RDemonstrativoFreteCompraMateriaPrima->isVisible());
        }
    }
}

TEST_F(ModuleTest, SessionParametersInOrderAndOnlyOnce)
{
    fretes::DBSync(host.Handle());
    writeRow(QStringLiteral("*BDE*USER NAME"), QStringLiteral("X"), 2);
    writeRow(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    writeRow(QStringLiteral("*BDE*A*BDE*B"), QString(), 3);
    writeRow(QStringLiteral("OTHER"), QStringLiteral("kept"), 0);
    EXPECT_EQ(QStringLiteral("LANGUAGE=3\r\nUSER NAME=X\r\nAB=\r\n"), ParametrosSessao());
    EXPECT_EQ(1, sessionRows());
    EXPECT_EQ(QString(), ParametrosSessao());
}

// Another database named "Data_Base" in the process, made before the module (the host's own, say), is
// never taken for the module's: its session routines, its lookups and its statement window run on the data
// module's connection, the one DBSync handed over.
TEST_F(ModuleTest, TheModulesQueriesRunOnItsOwnConnectionNotAnotherOfTheSameName)
{
    fretes::LibExit();
    fretes::unloadModule();
    bde::TDatabase other;
    other.setDatabaseName(QStringLiteral("data_base"));
    other.Params() = erp.loginParams(QStringLiteral("outro_usuario"));
    other.Open();
    fretes::loadModule();
    fretes::DBSync(host.Handle());

    EXPECT_EQ(UsuarioBanco(), QStringLiteral("host_user"));
    EXPECT_EQ(NomeEmpresa(3), QStringLiteral("FRIGORíFICO TRêS"));
    modal.act([](QWidget*) { F_PesquisaGlobal5->B_OK->click(); });
    EXPECT_EQ(F_PesquisaGlobal5->Open(QStringLiteral("select user USUARIO from dual"), 1, 1, 1, pgSingle).toString(), QStringLiteral("host_user"));
    modal.act([](QWidget*) { F_PesquisaGlobal->B_OK->click(); });
    F_PesquisaGlobal->Query().setSQLText(QStringLiteral("select user USUARIO from dual"));
    EXPECT_EQ(F_PesquisaGlobal->Open().toString(), QStringLiteral("host_user"));
    TF_RDemonstrativoFreteCompraMateriaPrima window(nullptr);
    EXPECT_EQ(window.Q_LinhaProducao.Database(), DataModule_Library->Database1.get());
    EXPECT_EQ(window.Q_Relatorio.Database(), DataModule_Library->Database1.get());
    EXPECT_TRUE(other.Connected()) << "the other database is left as it was";
}

TEST_F(ModuleTest, CompanyNameLogoAndFieldLookup)
{
    fretes::DBSync(host.Handle());
    EXPECT_EQ(QStringLiteral("<Todas>"), NomeEmpresa(0));
    EXPECT_EQ(QStringLiteral("<Todas>"), NomeEmpresa(-5));
    EXPECT_EQ(QString(), NomeEmpresa(99));
    EXPECT_EQ(QStringLiteral("AçOUGUE SãO JOãO LTDA"), NomeEmpresa(7));

    EXPECT_FALSE(LogotipoEmpresa().has_value()); // company 3 has no logo
    QImage img(8, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    bde::TQuery q;
    q.setDatabaseName(QStringLiteral("Host"));
    q.setSQLText(QStringLiteral("update qorva_fis.empresa set logotipo = :logo where codigo_empresa = 3"));
    q.ParamByName(QStringLiteral("logo")).setValue(bmp);
    q.ParamByName(QStringLiteral("logo")).setDataType(bde::TFieldType::ftBlob);
    q.ExecSQL();
    const auto logo = LogotipoEmpresa();
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(QSize(8, 4), logo->size());

    QVariant result = QStringLiteral("old");
    BuscaCampo(QStringLiteral("QORVA_VEN.ENTIDADE"), QStringLiteral("NOME"), QStringLiteral("CODIGO_ENTIDADE"), result, 1001.0);
    EXPECT_EQ(QVariant(QStringLiteral("Dono A")), result);
    BuscaCampo(QStringLiteral("QORVA_VEN.ENTIDADE"), QStringLiteral("NOME"), QStringLiteral("CODIGO_ENTIDADE"), result, 1002.0);
    EXPECT_TRUE(result.isNull());
    BuscaCampo(
        QStringLiteral("QORVA_VEN.ENTIDADE"), QStringLiteral("NOME"), QStringLiteral("CODIGO_ENTIDADE"), result, 1001.0, QStringLiteral("NOME LIKE 'X%'"));
    EXPECT_TRUE(result.isNull());
}

TEST_F(ModuleTest, MissingLocalisationFileLeavesTheLocalizerOff)
{
    EXPECT_FALSE(DataModule_Library->cxLocalizer->Active());
    QTemporaryFile f;
    ASSERT_TRUE(f.open());
    f.write("[1033]\nCancel=Cancel\n[1046]\nCancel=Cancelar\nToday=Hoje\n[Custom Resource Strings]\nNone=Nenhum\n");
    f.close();
    vcl::TcxLocalizer l;
    l.LoadFromFile(f.fileName());
    l.setLanguageIndex(1);
    l.setActive(true);
    EXPECT_EQ(QStringLiteral("Cancelar"), l.translate(QStringLiteral("Cancel")));
    EXPECT_EQ(QStringLiteral("Nenhum"), l.translate(QStringLiteral("None")));
    EXPECT_EQ(QStringLiteral("Cancelar"), QCoreApplication::translate("QPlatformTheme", "Cancel"));
    l.setActive(false);
    EXPECT_EQ(QStringLiteral("Cancel"), QCoreApplication::translate("QPlatformTheme", "Cancel"));
}

TEST(MappingLists, BuiltAtLoadFreedAtUnload)
{
    UDeDadosParaJSON::initialization();
    EXPECT_EQ(58, ListaCamposTitulo->Count());
    EXPECT_EQ(1, ListaCamposImpressao->Count());
    EXPECT_EQ(11, ListaCamposCedente->Count());
    EXPECT_EQ(10, ListaCamposConta->Count());
    EXPECT_EQ(15, ListaCamposConvenio->Count());
    EXPECT_EQ(95, UDeDadosParaJSON::liveObjects());

    int empty = 0, keyIsJson = 0;
    QSet<TJSONTipoCampo> types;
    for (TMappingList* l : {ListaCamposTitulo, ListaCamposImpressao, ListaCamposCedente, ListaCamposConta, ListaCamposConvenio})
        for (int i = 0; i < l->Count(); ++i)
            types.insert(l->Objects(i)->TipoDoCampoJSON());
    for (int i = 0; i < ListaCamposTitulo->Count(); ++i) {
        empty += ListaCamposTitulo->Strings(i).isEmpty();
        keyIsJson += ListaCamposTitulo->Strings(i) == ListaCamposTitulo->Objects(i)->NomeColunaAPI();
    }
    EXPECT_EQ(26, empty);
    EXPECT_EQ(7, keyIsJson);
    EXPECT_EQ(QStringLiteral("TituloCodDesconto"), ListaCamposTitulo->Objects(ListaCamposTitulo->IndexOf(QString()))->NomeColunaAPI());
    EXPECT_EQ(ListaCamposTitulo->IndexOf(QStringLiteral("VALOR")), ListaCamposTitulo->IndexOf(QStringLiteral("valor")));
    EXPECT_EQ(TJSONTipoCampo::tpMoney, ListaCamposTitulo->Objects(ListaCamposTitulo->IndexOf(QStringLiteral("valor")))->TipoDoCampoJSON());
    EXPECT_EQ(QSet<TJSONTipoCampo>({TJSONTipoCampo::tpString, TJSONTipoCampo::tpInteger, TJSONTipoCampo::tpBoolean, TJSONTipoCampo::tpMoney}), types);
    EXPECT_TRUE(ListaCamposCedente->Objects(0)->NomeColunaDataSet().isEmpty());

    UDeDadosParaJSON::finalization();
    EXPECT_EQ(0, UDeDadosParaJSON::liveObjects());
    EXPECT_EQ(nullptr, ListaCamposTitulo);
    EXPECT_EQ(nullptr, ListaCamposConvenio);
}

} // namespace

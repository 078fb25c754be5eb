// The accounting inconsistency window: lists the accounting-posting inconsistencies that the database
// recorded for a failed operation (the error handler opens it), and prints them.
#pragma once

#include "forms/C_Form5.h"
#include "forms/QueryDataset.h"

#include "bde/Db.h"
#include "dbctrls/DataSource.h"
#include "report/Report.h"

#include <memory>

namespace Ui {
class F_ProcessarContabilizacaoInconsistencia;
}
namespace dbctrls {
class TDBGrid;
}
class QFrame;
class QLabel;

class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT
public:
    // Opens the inconsistency query and fixes the company and period texts; a failing query leaves the
    // window uncreated (the exception goes to the caller).
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    // The company and period lines of the printed report.
    QString sEmpresaContabil;
    QString sPeriodoContabil;

    // Components.
    QFrame* ToolButton1;
    vcl::TSpeedButton* B_Imprime;
    QFrame* cxGrid1;
    dbctrls::TDBGrid* cxGrid1DBTableView1;
    // The footer cell under the company column: the row count.
    QLabel* cxGrid1DBTableView1CODIGO_EMPRESA_Footer;
    bde::TQuery* Q_Inconsistencia;
    dbctrls::TDataSource* DS_Inconsistencia;
    report::TppReport* Relatorio;
    report::TppDBPipeline* Q_Relatorio;

    void FormCreate(QObject* Sender) override;
    void FormShow(QObject* Sender) override;
    void B_ImprimeClick(QObject* Sender);
    void RelatorioBeforePrint(QObject* Sender);

    // Where the report design is read from (a resource of the module; tests may point it at the source).
    static QString designPath;

private:
    void fieldsOpened(bde::TQuery* query);
    void gridOpened();
    void placeFooter();

    std::unique_ptr<Ui::F_ProcessarContabilizacaoInconsistencia> ui_;
    // The data source holds on to the query, so it goes first (members are destroyed in reverse).
    std::unique_ptr<bde::TQuery> query_;
    std::unique_ptr<dbctrls::TDataSource> dataSource_;
    TQueryDataset dataset_;
};

extern TF_ProcessarContabilizacaoInconsistencia* F_ProcessarContabilizacaoInconsistencia;

// The error handler's part for an accounting-posting failure: creates the window, reopens its list and
// shows it only when there are rows; the window is released in every case, and an exception goes back
// to the caller after that.
void showAccountingInconsistencyWindow();

// The freight statement window: production line, slaughter period, and optionally supplier, carrier and
// city of origin; Visualiza previews the statement, Imprime prints it.
#pragma once

#include "forms/C_Print_Form5.h"
#include "forms/QueryDataset.h"

#include "bde/Db.h"
#include "report/Report.h"

#include <QImage>
#include <array>
#include <memory>
#include <optional>

namespace Ui {
class RDemonstrativoBody;
}
namespace dbctrls {
class TDataSource;
class TDBLookupComboBox;
} // namespace dbctrls
namespace vcl {
class TcxDateEdit;
}
class TNumEdit;
class QLabel;

class TF_RDemonstrativoFreteCompraMateriaPrima : public TF_Print_Form5 {
    Q_OBJECT
public:
    explicit TF_RDemonstrativoFreteCompraMateriaPrima(QWidget* parent = nullptr);
    ~TF_RDemonstrativoFreteCompraMateriaPrima() override;

    QLabel* Label1;
    dbctrls::TDBLookupComboBox* DBLookupComboBox1;
    QLabel* Label2;
    vcl::TcxDateEdit* cxDateEdit1;
    vcl::TcxDateEdit* cxDateEdit2;
    QLabel* Label3;
    TNumEdit* NumEditFornecedor;
    vcl::TSpeedButton* b_Pessoa;
    QLabel* lbpessoa;
    QLabel* Label5;
    TNumEdit* EdtTransportador;
    vcl::TSpeedButton* btransportador;
    QLabel* lblTransportador;
    QLabel* Label4;
    TNumEdit* EdtCidadeOrigem;
    vcl::TSpeedButton* bCidadeOrigem;
    QLabel* lblCidadeOrigem;
    bde::TQuery Q_LinhaProducao;
    dbctrls::TDataSource* Dts_Empresa;
    bde::TQuery Q_Relatorio;
    TQueryDataset DTS_Relatorio;
    report::TppDBPipeline* ppBDEPipeline1;
    report::TppReport* ppReport;

    void FormShow(QObject* Sender) override;
    void b_PessoaClick(QObject* Sender);
    void btransportadorClick(QObject* Sender);
    void bCidadeOrigemClick(QObject* Sender);
    void NumEditFornecedorExit(QObject* Sender);
    void EdtTransportadorExit(QObject* Sender);
    void EdtCidadeOrigemExit(QObject* Sender);
    void NumEditFornecedorKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void EdtTransportadorKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void EdtCidadeOrigemKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void B_VisualizaClick(QObject* Sender) override;
    void ppReportBeforePrint(QObject* Sender);
    void ppHeaderBandBeforePrint(QObject* Sender);
    void ppDetailBandBeforePrint(QObject* Sender);

private:
    // Reopens the production lines, keeping the chosen line while it is still offered (else the first).
    void openLines();
    // Makes the line with this key the current row of the list; false when the list does not offer it.
    bool locateLine(const QVariant& key);
    void search(const QString& sql, TNumEdit* field);
    void showName(TNumEdit* field, QLabel* label, const QString& table, const QString& column, const QString& key);
    // The company's logo, or none when it cannot be read (the report then prints without one).
    static QImage companyLogo();
    std::unique_ptr<Ui::RDemonstrativoBody> body_;
    // The logo read by the command that opened the report query, which reads its rows while the pages are
    // laid out (a connection runs one statement at a time): the report prints it.
    std::optional<QImage> logo_;
    // The texts that identify an order, which only its first row prints (found by the report's first row).
    std::array<report::TppComponent*, 3> orderIdentification_{};
};

extern TF_RDemonstrativoFreteCompraMateriaPrima* F_RDemonstrativoFreteCompraMateriaPrima;

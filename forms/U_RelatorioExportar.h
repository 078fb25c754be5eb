// The report export window: the user picks a format (Excel workbook of the query's rows, or PDF of the
// printed report) and a path, and saves as often as he likes before closing. The exporting itself is done
// by a hidden print form base that the window keeps for its whole life.
#pragma once

#include "C_Consult_Form5.h"

#include "bde/Db.h"
#include "report/Report.h"
#include "vcl/Services.h"

#include <QPointer>

namespace Ui {
class F_RelatorioExportar;
}
class QComboBox;
class QLabel;
class QLineEdit;
class TF_Print_Form5;

class TF_RelatorioExportar : public TF_Consult_Form5 {
    Q_OBJECT
public:
    explicit TF_RelatorioExportar(QWidget* parent = nullptr);
    ~TF_RelatorioExportar() override;

    // Components, in declaration order.
    QComboBox* cxComboFormaExportar;
    vcl::TSaveDialog* SaveDialog1;
    QLineEdit* caminho;
    vcl::TSpeedButton* b_arquivo;
    QLabel* Label11;
    QLabel* Label1;

    // Set by exportar_relatorio before the window is shown; not owned.
    bde::TQuery* Q_Registro = nullptr;
    report::TppReport* ppRelatorio = nullptr;
    // Kept with the window; the Excel export writes every field whatever it says.
    qint32 NumeroTotalColunas = 0;

    void FormCreate(QObject* Sender) override;
    void FormShow(QObject* Sender) override;
    void FormDestroy(QObject* Sender) override;
    void b_arquivoClick(QObject* Sender);
    void B_LocalizaClick(QObject* Sender) override;

    // The hidden print form base that does the exporting.
    TF_Print_Form5* printForm() const { return printForm_; }

private:
    std::unique_ptr<Ui::F_RelatorioExportar> ui_;
    QPointer<TF_Print_Form5> printForm_;
};

extern TF_RelatorioExportar* F_RelatorioExportar;

// The body of TF_Print_Form5::exportar_relatorio: opens the export window modally on the query and the
// report, and releases it when the user closes it.
void exportar_relatorio_impl(TF_Print_Form5* owner, bde::TQuery* Q_Registro, report::TppReport* ppRelatorio, qint32 NumeroTotalColunas);

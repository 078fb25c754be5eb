/*
 * Exports a query's rows or a report to a file picked in a modal window. exportar_relatorio_impl
 * creates the window, lends it the query and the report, and blocks until the user closes it. The
 * inherited B_Localiza button serves as the save button and passes the chosen path to a hidden
 * TF_Print_Form5, which writes the file. That form is created in FormCreate and deleted in
 * FormDestroy, so its life matches the window's.
 */
#include "U_RelatorioExportar.h"
#include "ui_U_RelatorioExportar.h"

#include "C_Print_Form5.h"
#include "vcl/ScopeExit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

TF_RelatorioExportar* F_RelatorioExportar = nullptr;

TF_RelatorioExportar::TF_RelatorioExportar(QWidget* parent) : TF_Consult_Form5(parent, false), ui_(std::make_unique<Ui::F_RelatorioExportar>())
{
    setObjectName(QStringLiteral("F_RelatorioExportar"));
    setCaption(QStringLiteral("Exportar"));
    ui_->setupUi(Body);
    cxComboFormaExportar = ui_->cxComboFormaExportar;
    caminho = ui_->caminho;
    b_arquivo = ui_->b_arquivo;
    Label11 = ui_->Label11;
    Label1 = ui_->Label1;
    SaveDialog1 = new vcl::TSaveDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->DefaultExt = QStringLiteral("xlsx");
    b_arquivo->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));

    B_Localiza->setText(QStringLiteral("&Salvar"));
    B_Localiza->setToolTip(QStringLiteral("Salvar"));
    b_detalhe->setVisible(false);
    b_imprime->setVisible(false);
    b_grafico->setVisible(false);
    resize(489, 168);

    B_Localiza->setOnClick([this](QObject* s) { B_LocalizaClick(s); });
    b_arquivo->setOnClick([this](QObject* s) { b_arquivoClick(s); });
    // The components must exist by now. The destructor makes the matching FormDestroy call, and
    // both calls reach this class's own overrides.
    FormCreate(this);
}

TF_RelatorioExportar::~TF_RelatorioExportar() { FormDestroy(this); }

void TF_RelatorioExportar::FormCreate(QObject* Sender)
{
    TF_Single_Form5::FormCreate(Sender);
    // Held through a QPointer: if the form is destroyed elsewhere first, printForm_ reads null and
    // FormDestroy returns before its delete.
    printForm_ = new TF_Print_Form5();
    vcl::Application()->own(printForm_);
    F_Print_Form5 = printForm_;
}

void TF_RelatorioExportar::FormShow(QObject* Sender)
{
    TF_Single_Form5::FormShow(Sender);
    cxComboFormaExportar->setCurrentIndex(0);
}

void TF_RelatorioExportar::FormDestroy(QObject* Sender)
{
    TF_Single_Form5::FormDestroy(Sender);
    if (!printForm_)
        return;
    // Cleared only while it still points at this form, since another window may have put its own
    // there since.
    if (F_Print_Form5 == printForm_)
        F_Print_Form5 = nullptr;
    // The window itself is going: nothing of the hidden instance is still running, so it goes at once.
    delete printForm_.data();
}

void TF_RelatorioExportar::b_arquivoClick(QObject*)
{
    if (SaveDialog1->Execute())
        caminho->setText(SaveDialog1->FileName);
}

void TF_RelatorioExportar::B_LocalizaClick(QObject* Sender)
{
    TF_Consult_Form5::B_LocalizaClick(Sender);
    if (caminho->text().isEmpty()) {
        vcl::MessageDlg(QStringLiteral("Não foi informado o caminho para salvar o arquivo. Por favor, verifique!"), vcl::TMsgDlgType::mtInformation, vcl::mbOK);
        caminho->setFocus();
        return;
    }
    // The first entry writes to the path exactly as entered; any other choice appends the
    // extension, so "vendas" is saved as "vendas.pdf".
    if (cxComboFormaExportar->currentIndex() == 0)
        printForm_->exportar_excel2(Q_Registro, caminho->text());
    else
        printForm_->exportar_pdf(ppRelatorio, caminho->text() + QStringLiteral(".pdf"));
}

void exportar_relatorio_impl(TF_Print_Form5*, bde::TQuery* Q_Registro, report::TppReport* ppRelatorio, qint32 NumeroTotalColunas)
{
    auto* window = new TF_RelatorioExportar();
    vcl::Application()->own(window);
    F_RelatorioExportar = window;
    // Runs on a normal return and on an exception alike, so the global is not left pointing at a
    // released window.
    const vcl::ScopeExit release([window] {
        if (F_RelatorioExportar == window)
            F_RelatorioExportar = nullptr;
        window->Release();
    });
    window->Q_Registro = Q_Registro;
    window->ppRelatorio = ppRelatorio;
    window->NumeroTotalColunas = NumeroTotalColunas;
    window->ShowModal();
}

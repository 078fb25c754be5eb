// The base of every report window: the toolbar (view, print, export, e-mail, exit), the busy guard that
// takes the focus off the edited control and drops a second command while one runs, Enter moving to the
// next field, the window's translations, and the ready-made outputs: preview, spreadsheet and PDF files.
#pragma once

#include "bde/Db.h"
#include "lang/SiLang.h"
#include "report/Report.h"
#include "vcl/Buttons.h"
#include "vcl/Form.h"
#include "vcl/Services.h"
#include "xls/Workbook.h"

#include <functional>
#include <memory>

namespace Ui {
class F_Print_Form5;
}
class QFrame;
class QLabel;

class TF_Print_Form5 : public vcl::TForm {
    Q_OBJECT
public:
    // A window built by a derived class passes create = false and runs FormCreate itself once its own
    // layout and handlers are in place; the base alone runs it at once.
    explicit TF_Print_Form5(QWidget* parent = nullptr, bool create = true);
    ~TF_Print_Form5() override;

    // Components, in declaration order.
    QFrame* Panel_ToolBar;
    QFrame* Panel_TopToolBar;
    QFrame* ToolBar1;
    vcl::TSpeedButton* B_Sair;
    vcl::TSpeedButton* B_Imprime;
    vcl::TSpeedButton* B_Visualiza;
    QFrame* Bevel_Panel;
    vcl::TSpeedButton* B_Envia;
    lang::TsiLang* siLang_F_Print_Form5;
    vcl::TSpeedButton* B_Exportar;
    QFrame* ToolButton1;
    xls::Workbook XLS;
    // The area under the toolbar where derived windows put their controls.
    QWidget* Body;
    // Under the body, while a command waits for long work: what it is doing, and that Esc stops it.
    QLabel* L_Progresso;

    // For derived windows; the base does not use them.
    bde::TQuery* MainTable = nullptr;
    report::TppReport* ppRelatorio = nullptr;
    qint32 QuantidadeColunas = 0;
    qint32 forma_exportar = 0;
    QString caminho;

    virtual void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender) override;
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    virtual void B_VisualizaClick(QObject* Sender);
    virtual void B_ImprimeClick(QObject* Sender);
    virtual void B_SairClick(QObject* Sender);
    void ToolButton6Click(QObject* Sender);
    void B_ConfiguraClick(QObject* Sender);

    void Preview(QObject* Sender, report::TppReport* Report);
    void exportar_excel2(bde::TQuery* Q_Registro, const QString& caminho);
    void exportar_excel(bde::TQuery* Q_Registro, const QString& caminho, qint32 NumeroTotalColunas);
    void exportar_pdf(report::TppReport* ppRelatorio, const QString& caminho);
    void exportar_relatorio(bde::TQuery* Q_Registro, report::TppReport* ppRelatorio, qint32 NumeroTotalColunas);

    // A message box with this window's translated caption and buttons.
    int messageBox(const QString& text, vcl::TMsgDlgType type, int buttons, const QString& caption = QString());
    bool busy() const { return BotaoClicado; }

protected:
    // The command the busy guard runs around the captured handler.
    void guardedCommand(QObject* Sender, const vcl::TNotifyEvent& handler);
    void showProgress(const sys::TranslatableText& status);
    // Opens a workbook in the desktop's spreadsheet program, or else the office suite; warns when neither
    // starts.
    void abrirPlanilha(const QString& arquivo);
    // A report window has no cancel command: an Esc that no control took must not close it (and lose the
    // filters), as the dialog's own Esc handling would.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The largest integer a spreadsheet's number (a double) holds exactly, 2^53.
    static constexpr qint64 kExactIntegerInSheet = qint64(1) << 53;
    // One cell of exportar_excel2, typed by the field's type.
    static void writeCell(xls::Worksheet& sheet, int row, int col, const bde::TField& f, const sys::TFormatSettings& fs);

    std::unique_ptr<Ui::F_Print_Form5> ui_;
    bool BotaoClicado = false;
    vcl::TNotifyEvent EventoVisualizaFilho;
    vcl::TNotifyEvent EventoImprimeFilho;
};

extern TF_Print_Form5* F_Print_Form5;

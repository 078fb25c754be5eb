#include "C_Print_Form5.h"
#include "ui_C_Print_Form5.h"

#include "U_Preview.h"
#include "U_RelatorioExportar.h"
#include "UserText.h"

#include "office/ExcelApplication.h"
#include "office/SpreadsheetOpener.h"
#include "sysutils/LongWork.h"
#include "sysutils/ReplacingFile.h"
#include "vcl/ScopeExit.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>

TF_Print_Form5* F_Print_Form5 = nullptr;

namespace {

const char* const kButtonTexts[] = {"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore"};
const int kButtonFlags[] = {vcl::mbYes, vcl::mbNo, vcl::mbOK, vcl::mbCancel, vcl::mbAbort, vcl::mbRetry, vcl::mbIgnore};

} // namespace

TF_Print_Form5::TF_Print_Form5(QWidget* parent, bool create) : vcl::TForm(parent), ui_(std::make_unique<Ui::F_Print_Form5>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("F_Print_Form5"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    Panel_ToolBar = ui_->Panel_ToolBar;
    Panel_TopToolBar = ui_->Panel_TopToolBar;
    ToolBar1 = ui_->ToolBar1;
    B_Sair = ui_->B_Sair;
    B_Imprime = ui_->B_Imprime;
    B_Visualiza = ui_->B_Visualiza;
    Bevel_Panel = ui_->Bevel_Panel;
    B_Envia = ui_->B_Envia;
    B_Exportar = ui_->B_Exportar;
    ToolButton1 = ui_->ToolButton1;
    Body = ui_->Body;
    L_Progresso = ui_->L_Progresso;
    connect(vcl::Application(), &vcl::TApplication::longWorkStatus, this, &TF_Print_Form5::showProgress);
    for (vcl::TSpeedButton* b : {B_Visualiza, B_Imprime, B_Exportar, B_Envia, B_Sair}) {
        b->setFixedSize(65, 26);
        b->setStyleSheet(QStringLiteral("QToolButton { color: navy; font: bold 8pt \"MS Sans Serif\"; }"));
    }
    setKeyPreview(true);

    siLang_F_Print_Form5 = new lang::TsiLang(this);
    siLang_F_Print_Form5->setObjectName(QStringLiteral("siLang_F_Print_Form5"));
    siLang_F_Print_Form5->loadTable(QStringLiteral(":/lang/C_Print_Form5.lang"));
    // Every report window, and the hidden instance the export window keeps, follows the language the host
    // chose; a derived window's own table replaces this one and keeps the link.
    siLang_F_Print_Form5->setDispatcher(lang::TsiLangDispatcher::find(QStringLiteral("siLangDispatcher_Main")));

    // Handlers as the layout binds them; a derived window rebinds before FormCreate captures them.
    B_Visualiza->setOnClick([this](QObject* s) { B_VisualizaClick(s); });
    B_Imprime->setOnClick([this](QObject* s) { B_ImprimeClick(s); });
    B_Sair->setOnClick([this](QObject* s) { B_SairClick(s); });
    if (create)
        FormCreate(this);
}

TF_Print_Form5::~TF_Print_Form5() = default;

void TF_Print_Form5::FormCreate(QObject*)
{
    // The busy guard: the handlers bound by the most derived layout run inside it.
    QApplication::processEvents();
    EventoVisualizaFilho = B_Visualiza->OnClick();
    EventoImprimeFilho = B_Imprime->OnClick();
    B_Visualiza->setOnClick([this](QObject* s) { guardedCommand(s, EventoVisualizaFilho); });
    B_Imprime->setOnClick([this](QObject* s) { guardedCommand(s, EventoImprimeFilho); });
    BotaoClicado = false;
}

void TF_Print_Form5::guardedCommand(QObject* Sender, const vcl::TNotifyEvent& handler)
{
    clearActiveControl();
    if (BotaoClicado)
        sys::Abort();
    BotaoClicado = true;
    try {
        if (handler)
            handler(Sender);
    } catch (...) {
        BotaoClicado = false;
        throw;
    }
    BotaoClicado = false;
}

void TF_Print_Form5::showProgress(const sys::TranslatableText& status)
{
    // Only the window whose command waits says so; counts are grouped as the user's settings group them.
    if (status.isEmpty() || !BotaoClicado) {
        L_Progresso->hide();
        L_Progresso->clear();
        return;
    }
    sys::TranslatableText shown = status;
    for (sys::TranslatableText& arg : shown.args) {
        bool whole = false;
        const qint64 n = arg.text.toLongLong(&whole);
        if (arg.value && whole)
            arg.text = fretes::countText(n);
    }
    L_Progresso->setText(fretes::userText(shown) + QStringLiteral("  ") + fretes::userText(sys::TranslatableText::of(QStringLiteral("Esc cancels."))));
    L_Progresso->show();
}

void TF_Print_Form5::FormShow(QObject*) { }

void TF_Print_Form5::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    vcl::TForm::keyPressEvent(event);
}

void TF_Print_Form5::FormKeyPress(QObject*, QChar& Key) { navigateOnEnter(Key); }

void TF_Print_Form5::B_VisualizaClick(QObject*) { }
void TF_Print_Form5::B_ImprimeClick(QObject*) { }
void TF_Print_Form5::B_SairClick(QObject*) { Close(); }
void TF_Print_Form5::ToolButton6Click(QObject*) { Close(); }

void TF_Print_Form5::B_ConfiguraClick(QObject*)
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    vcl::execModal(&dialog);
}

int TF_Print_Form5::messageBox(const QString& text, vcl::TMsgDlgType type, int buttons, const QString& caption)
{
    vcl::MessageBox box;
    box.text = text;
    box.type = type;
    box.buttons = buttons;
    box.caption = caption.isEmpty() ? siLang_F_Print_Form5->message(vcl::defaultCaption(type)) : caption;
    for (int i = 0; i < 7; ++i)
        if (buttons & kButtonFlags[i])
            box.buttonCaptions << siLang_F_Print_Form5->message(QString::fromLatin1(kButtonTexts[i]));
    return vcl::ui().messageDlg(box);
}

void TF_Print_Form5::Preview(QObject*, report::TppReport* Report)
{
    auto* preview = new TF_Preview();
    vcl::Application()->own(preview);
    const vcl::ScopeExit release([preview] { preview->Release(); });
    preview->Execute(Report);
}

void TF_Print_Form5::exportar_excel2(bde::TQuery* Q_Registro, const QString& caminho)
{
    // A target that cannot take the workbook (read-only, a folder, no such folder) is refused with its
    // reason, which the box below would hide behind advice about spreadsheet programs.
    sys::checkFileTarget(caminho);
    // A sheet holds the header and 1,048,575 rows: more is told as it is, before anything is written.
    const qint64 rows = Q_Registro->RecordCount();
    if (rows + 1 > xls::kMaxRows) {
        using sys::TranslatableText;
        messageBox(fretes::userText(TranslatableText::of(
                       QStringLiteral("The workbook was not written: the report's %1 rows and the header row need %2 rows, and a sheet holds at most %3."),
                       {TranslatableText::verbatim(fretes::countText(rows)), TranslatableText::verbatim(fretes::countText(rows + 1)),
                           TranslatableText::verbatim(fretes::countText(xls::kMaxRows))})),
            vcl::TMsgDlgType::mtInformation, vcl::mbOK);
        return;
    }
    try {
        xls::Worksheet& sheet = XLS.sheet(0);
        sheet.clear();
        XLS.setFileName(caminho);
        XLS.addSheet();
        sheet.setName(QStringLiteral("Relatório"));
        const sys::TFormatSettings fs = vcl::FormatSettings();
        // The rows go into the sheet and the file beside the event loop: the window repaints, Esc stops it
        // before the file is written (a stop while it is written is too late: the file is whole).
        sys::runBeside(
            [&](const std::atomic<bool>& stop) {
                Q_Registro->First();
                const int fields = Q_Registro->FieldCount();
                for (int c = 0; c < fields; ++c)
                    sheet.setText(0, c, Q_Registro->Fields(c).DisplayName());
                for (int row = 1; !Q_Registro->Eof(); Q_Registro->Next(), ++row) {
                    if (stop.load(std::memory_order_relaxed))
                        sys::Abort();
                    for (int c = 0; c < fields; ++c)
                        writeCell(sheet, row, c, Q_Registro->Fields(c), fs);
                }
                XLS.save();
            },
            sys::TranslatableText::of(QStringLiteral("Writing the workbook...")));
        if (messageBox(QStringLiteral("Exportação concluída! \r\nDeseja visualizar a planilha?"), vcl::TMsgDlgType::mtConfirmation, vcl::mbYes | vcl::mbNo,
                QStringLiteral(".:: Processo Concluído ::."))
            == vcl::mrYes)
            abrirPlanilha(XLS.fileName());
    } catch (const sys::EAbort&) {
        throw; // the user stopped it: the old file stays, nothing to tell
    } catch (const std::exception& e) {
        // A reason the user can act on (a full disk, a file taken away) is told as it is; any other
        // failure keeps the system's own advice.
        messageBox(fretes::hasUserText(e) ? fretes::userText(e)
                                          : QStringLiteral("Erro ao Gerar Arquivo! Por favor verifique se esta instalado o programa: Office ou OpenOffice."),
            vcl::TMsgDlgType::mtInformation, vcl::mbOK);
    }
}

void TF_Print_Form5::writeCell(xls::Worksheet& sheet, int row, int col, const bde::TField& f, const sys::TFormatSettings& fs)
{
    // Numbers stay numbers, so that a spreadsheet sorts and sums them, whichever engine typed the
    // column as float or integer; a null number is 0, as for every number field.
    switch (f.DataType()) {
    case bde::TFieldType::ftFloat:
        sheet.setNumber(row, col, f.AsFloat());
        break;
    case bde::TFieldType::ftInteger:
        sheet.setNumber(row, col, double(f.AsInteger()));
        break;
    case bde::TFieldType::ftLargeint: {
        // A spreadsheet number is a double: past 2^53 it would round the integer, so those go as text.
        const qint64 v = f.AsInteger();
        if (v >= -kExactIntegerInSheet && v <= kExactIntegerInSheet)
            sheet.setNumber(row, col, double(v));
        else
            sheet.setText(row, col, f.DisplayText(fs));
        break;
    }
    case bde::TFieldType::ftDate:
        sheet.setDateTime(row, col, f.AsDateTime(), xls::kDateFormat);
        break;
    case bde::TFieldType::ftDateTime:
        sheet.setDateTime(row, col, f.AsDateTime());
        break;
    default:
        sheet.setText(row, col, f.DisplayText(fs));
    }
}

void TF_Print_Form5::abrirPlanilha(const QString& arquivo)
{
    if (office::openSpreadsheet(arquivo) != office::SpreadsheetProgram::None)
        return;
    messageBox(QStringLiteral("Não foi possível iniciar o Microsoft Excel ou o OpenOffice.\r\nVerifique se algum destes softwares estão instalado!"),
        vcl::TMsgDlgType::mtWarning, vcl::mbOK, QStringLiteral(".:: Advertência ::."));
}

void TF_Print_Form5::exportar_excel(bde::TQuery* Q_Registro, const QString& caminho, qint32 NumeroTotalColunas)
{
    if (QFileInfo::exists(caminho)
        && messageBox(QStringLiteral("O Arquivo informado já existe. \r\nDeseja sobrescrever o arquivo existente?"), vcl::TMsgDlgType::mtWarning,
               vcl::mbYes | vcl::mbNo)
            != vcl::mrYes)
        return;
    const sys::TFormatSettings& fs = vcl::FormatSettings();
    auto excel = office::ExcelApplication::create(fs);
    if (excel->Workbooks().Count() == 0)
        excel->Workbooks().Add(office::xlWBATWorksheet);
    office::ExcelWorksheet& sheet = excel->Workbooks().Item(1).Worksheets().Item(1);
    if (NumeroTotalColunas == 0)
        NumeroTotalColunas = Q_Registro->FieldCount();
    Q_Registro->First();
    vcl::ui().setBusy(true);
    const vcl::ScopeExit restore([] { vcl::ui().setBusy(false); });
    for (int row = 1; !Q_Registro->Eof(); Q_Registro->Next(), ++row) {
        for (int c = 1; c <= NumeroTotalColunas; ++c) {
            const bde::TField& f = Q_Registro->Fields(c - 1);
            office::ExcelColumn column = sheet.Columns(c);
            if (row == 1) {
                if (column.ColumnWidth() < f.DisplayName().size())
                    column.setColumnWidth(f.DisplayName().size() + 3);
                sheet.Cells(1, c).setText(f.DisplayName());
            }
            // The value is typed by its text under the user's settings, not by the field's type.
            const QString text = f.DisplayText(fs);
            if (!f.IsNull() && column.ColumnWidth() < text.size())
                column.setColumnWidth(text.size() + 10);
            double number = 0;
            if (sys::TryStrToFloat(text, number, fs)) {
                sheet.Cells(row + 1, c).setNumber(number);
                continue;
            }
            try {
                sheet.Cells(row + 1, c).setDateTime(sys::StrToDate(text, fs));
            } catch (const sys::EConvertError&) {
                sheet.Cells(row + 1, c).setText(text);
            }
        }
    }
    excel->Workbooks().Item(1).SaveAs(caminho);
    excel->Quit();
    messageBox(QStringLiteral("Relatório exportado com sucesso"), vcl::TMsgDlgType::mtInformation, vcl::mbOK);
}

void TF_Print_Form5::exportar_pdf(report::TppReport* ppRelatorio, const QString& caminho)
{
    if (QFileInfo::exists(caminho)
        && messageBox(QStringLiteral("O Arquivo informado já existe. \r\nDeseja sobrescrever o arquivo existente?"), vcl::TMsgDlgType::mtWarning,
               vcl::mbYes | vcl::mbNo)
            != vcl::mrYes)
        return;
    ppRelatorio->setDeviceType(QStringLiteral("PDFFile"));
    ppRelatorio->setTextFileName(caminho);
    ppRelatorio->setShowPrintDialog(false);
    ppRelatorio->Print();
    messageBox(QStringLiteral("Relatório exportado com sucesso"), vcl::TMsgDlgType::mtInformation, vcl::mbOK);
}

void TF_Print_Form5::exportar_relatorio(bde::TQuery* Q_Registro, report::TppReport* ppRelatorio, qint32 NumeroTotalColunas)
{
    exportar_relatorio_impl(this, Q_Registro, ppRelatorio, NumeroTotalColunas);
}

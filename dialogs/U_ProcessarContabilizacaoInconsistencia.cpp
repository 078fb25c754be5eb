/*
 * Runs the inconsistency query, lists its rows in a grid with a row count below, and prints them
 * through a report fed by the same query. The constructor connects query, data source, grid and
 * report before it opens the query, so that the handlers that title the fields, size the columns
 * and place the count are ready for the first opening. showAccountingInconsistencyWindow drives
 * the window's whole life: it creates it, reads the rows again, shows it if there are any and
 * releases it.
 */
#include "U_ProcessarContabilizacaoInconsistencia.h"
#include "ui_U_ProcessarContabilizacaoInconsistencia.h"

#include "session/U_Datamodule_Library.h"
#include "session/U_Funcoes.h"

#include "dbctrls/DBGrid.h"
#include "sysutils/Format.h"
#include "vcl/ScopeExit.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>

TF_ProcessarContabilizacaoInconsistencia* F_ProcessarContabilizacaoInconsistencia = nullptr;
// Read once by the constructor, so a change affects only windows created afterwards.
QString TF_ProcessarContabilizacaoInconsistencia::designPath = QStringLiteral(":/reports/InconsistenciaContabilizacao.json");

namespace {

struct Column {
    const char* field;
    const char* title;
    int width; // 0: the rest of the grid
};
// DESCRICAO is selected after i.*, which makes it the last field; its width of 0 is skipped in
// gridOpened and the stretched last section fills what remains.
const Column kColumns[] = {
    {"CODIGO_EMPRESA", "Empresa", 76},
    {"DATA", "Data", 74},
    {"CHAVE", "Chave", 69},
    {"ESPECIE", "Espécie", 126},
    {"DOCUMENTO", "Documento", 146},
    {"DESCRICAO", "Descrição", 0},
};

} // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent, false),
      ui_(std::make_unique<Ui::F_ProcessarContabilizacaoInconsistencia>()),
      query_(std::make_unique<bde::TQuery>()),
      dataSource_(std::make_unique<dbctrls::TDataSource>())
{
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setCaption(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    ui_->setupUi(Body);
    ToolButton1 = ui_->ToolButton1;
    B_Imprime = ui_->B_Imprime;
    cxGrid1 = ui_->cxGrid1;
    cxGrid1DBTableView1 = ui_->cxGrid1DBTableView1;
    cxGrid1DBTableView1CODIGO_EMPRESA_Footer = ui_->cxGrid1DBTableView1CODIGO_EMPRESA_Footer;
    adoptToolBarItems(ui_->ToolBarItems);
    resize(885, 560);

    Q_Inconsistencia = query_.get();
    onDataBase(*Q_Inconsistencia);
    Q_Inconsistencia->setSQL({QStringLiteral("select i.*,"), QStringLiteral("       substr(i.descricao_erro, 1, 250) descricao"),
        QStringLiteral("  from qorva_fis.inconsistencia_contabilizacao i"), QStringLiteral("order by i.data,"), QStringLiteral("         i.especie")});
    // Must be set before the Open at the end of the constructor, or the first opening would leave
    // the fields untitled and all of them visible.
    Q_Inconsistencia->AfterOpen = [this](bde::TQuery* q) { fieldsOpened(q); };
    DS_Inconsistencia = dataSource_.get();
    DS_Inconsistencia->setObjectName(QStringLiteral("DS_Inconsistencia"));
    DS_Inconsistencia->setDataSet(Q_Inconsistencia);

    QHeaderView* header = cxGrid1DBTableView1->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setStretchLastSection(true);
    cxGrid1DBTableView1->setDataSource(DS_Inconsistencia);
    // After the grid's own handling of the same signals, which sizes the columns to their contents.
    connect(DS_Inconsistencia, &dbctrls::TDataSource::opened, this, [this] { gridOpened(); });
    connect(DS_Inconsistencia, &dbctrls::TDataSource::closed, this, [this] { gridOpened(); });
    // The count is a separate label and does not follow the header by itself, so resizing, a new
    // header layout and horizontal scrolling each place it again.
    connect(header, &QHeaderView::sectionResized, this, [this] { placeFooter(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { placeFooter(); });
    connect(cxGrid1DBTableView1->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeFooter(); });

    Relatorio = new report::TppReport(this);
    Relatorio->setObjectName(QStringLiteral("Relatorio"));
    Relatorio->loadDesign(designPath);
    Q_Relatorio = new report::TppDBPipeline(this);
    Q_Relatorio->setObjectName(QStringLiteral("Q_Relatorio"));
    dataset_.setQuery(Q_Inconsistencia);
    Q_Relatorio->setDataSet(&dataset_);
    Relatorio->setDataPipeline(Q_Relatorio);
    Relatorio->setBeforePrint([this](QObject* s) { RelatorioBeforePrint(s); });

    B_Imprime->setOnClick([this](QObject* s) { B_ImprimeClick(s); });

    // The list is open from the start, before the window's creation handler runs.
    Q_Inconsistencia->Open();
    FormCreate(this);
}

// The report is a child of the window and outlives the members, so it lets go of its pipeline
// while the query and dataset_ still exist.
TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() { Relatorio->setDataPipeline(nullptr); }

// Runs after each opening. Since i.* brings in whatever columns the table has, every field is
// hidden first and only those named in kColumns are shown, with their titles.
void TF_ProcessarContabilizacaoInconsistencia::fieldsOpened(bde::TQuery* q)
{
    for (int i = 0; i < q->FieldCount(); ++i) {
        bde::TField& f = q->Fields(i);
        f.setVisible(false);
        for (const Column& c : kColumns)
            if (f.FieldName().compare(QLatin1String(c.field), Qt::CaseInsensitive) == 0) {
                f.setVisible(true);
                f.setDisplayLabel(QString::fromUtf8(c.title));
            }
    }
}

// Serves both opening and closing: with the query closed no widths are set, the count becomes 0
// and the label returns to its default place.
void TF_ProcessarContabilizacaoInconsistencia::gridOpened()
{
    if (bde::TQuery* q = Q_Inconsistencia; q->Active())
        for (const Column& c : kColumns)
            if (const bde::TField* f = q->FindField(QLatin1String(c.field)); f && c.width > 0)
                cxGrid1DBTableView1->setColumnWidth(f->Index(), c.width);
    const int rows = Q_Inconsistencia->Active() ? Q_Inconsistencia->RecordCount() : 0;
    // The comma in the format asks for the thousands separator of the format settings: where that
    // is a dot, 1234 rows read "Total:1.234".
    cxGrid1DBTableView1CODIGO_EMPRESA_Footer->setText(sys::FormatFloat(QStringLiteral("Total:,0"), rows, vcl::FormatSettings()));
    placeFooter();
}

void TF_ProcessarContabilizacaoInconsistencia::placeFooter()
{
    // The count sits under the company column, wherever the user has moved or sized it.
    QLabel* label = cxGrid1DBTableView1CODIGO_EMPRESA_Footer;
    const bde::TField* f = Q_Inconsistencia->Active() ? Q_Inconsistencia->FindField(QStringLiteral("CODIGO_EMPRESA")) : nullptr;
    if (!f) {
        label->setGeometry(0, 2, 76, 16);
        return;
    }
    QHeaderView* header = cxGrid1DBTableView1->horizontalHeader();
    // The section position is relative to the viewport and already includes scrolling, so the
    // frame and the row header are added. With a frame of 1 and a row header of 20, an unscrolled
    // first column gives 21; scrolled by 30 it gives -9, and the label slides out with its column.
    const int left = cxGrid1DBTableView1->frameWidth() + cxGrid1DBTableView1->verticalHeader()->width() + header->sectionViewportPosition(f->Index());
    // A 76 pixel column gives a label of 72; one narrowed to 3 gives 0 instead of a negative
    // width.
    label->setGeometry(left, 2, std::max(0, header->sectionSize(f->Index()) - 4), 16);
}

// Called directly at the end of the constructor. The texts are fixed here and reused for each
// print; both ends of the period come from the server's current date.
void TF_ProcessarContabilizacaoInconsistencia::FormCreate(QObject* Sender)
{
    TF_Single_Form5::FormCreate(Sender);
    sEmpresaContabil = NomeEmpresa(EmpresaAtual().toDouble());
    const sys::TFormatSettings& fs = vcl::FormatSettings();
    const QString de = sys::DateToStr(DataHoraServidor(), fs);
    const QString ate = sys::DateToStr(DataHoraServidor(), fs);
    sPeriodoContabil = de + QStringLiteral(" a ") + ate;
}

void TF_ProcessarContabilizacaoInconsistencia::FormShow(QObject* Sender) { TF_Single_Form5::FormShow(Sender); }

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick(QObject*)
{
    Relatorio->setDeviceType(QStringLiteral("Printer"));
    Relatorio->Print();
}

// Fills the labels as printing starts. The design loaded from designPath must hold components with
// these two names.
void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint(QObject*)
{
    Relatorio->Component(QStringLiteral("pplbEmpresa"))->setCaption(sEmpresaContabil);
    Relatorio->Component(QStringLiteral("pplbPeriodo"))->setCaption(sPeriodoContabil);
}

void showAccountingInconsistencyWindow()
{
    TF_ProcessarContabilizacaoInconsistencia* window = nullptr;
    // Released whatever happens; a window that could not be created leaves nothing to release.
    const vcl::ScopeExit release([&window] {
        if (!window)
            return;
        // The global is cleared only if it still points to this window, so another window's
        // pointer is left alone.
        if (F_ProcessarContabilizacaoInconsistencia == window)
            F_ProcessarContabilizacaoInconsistencia = nullptr;
        window->Release();
    });
    window = new TF_ProcessarContabilizacaoInconsistencia();
    vcl::Application()->own(window);
    F_ProcessarContabilizacaoInconsistencia = window;
    // The constructor has already opened the list; closing and opening it reads the rows afresh.
    window->Q_Inconsistencia->Close();
    window->Q_Inconsistencia->Open();
    if (!window->Q_Inconsistencia->IsEmpty())
        window->ShowModal();
}

/*
 * Adds a second set of toolbar buttons to the base window and sorts a grid by editing the text of
 * its query. The constructor loads the form layout into a holder widget, copies the button
 * pointers to the public members and passes the holder to adoptToolBarItems. Sorting depends on a
 * marker line in the SQL: each click cuts the text there, writes the marker and a new clause, and
 * reopens the query, so the next click finds its place again.
 */
#include "C_Consult_Form5.h"
#include "ui_C_Consult_Form5.h"

#include "dbctrls/DBGrid.h"
#include "vcl/ScopeExit.h"
#include "vcl/Services.h"

#include <QEvent>
#include <QPrintDialog>
#include <QPrinter>

namespace {

const QString kWhereMarker = QStringLiteral("/* Clausula WHERE */");
const QString kOrderByMarker = QStringLiteral("/* Clausula ORDER BY */");

} // namespace

TPrintDialog::TPrintDialog(QObject* parent) : QObject(parent) { }
TPrintDialog::~TPrintDialog() = default;

QPrinter& TPrintDialog::Printer()
{
    // The printer is kept after the dialog closes, so later callers get the same object the dialog
    // worked on.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>();
    return *printer_;
}

bool TPrintDialog::Execute()
{
    QPrintDialog dialog(&Printer(), qobject_cast<QWidget*>(parent()));
    return vcl::execModal(&dialog) == QDialog::Accepted;
}

// The base gets `false` so that FormCreate runs once, at the end of the outermost constructor,
// when all controls exist. A derived class must likewise pass `false` here.
TF_Consult_Form5::TF_Consult_Form5(QWidget* parent, bool create) : TF_Single_Form5(parent, false), ui_(std::make_unique<Ui::F_Consult_Form5>())
{
    setObjectName(QStringLiteral("F_Consult_Form5"));
    setCaption(QStringLiteral("F_Consult_Form5"));
    auto* holder = new QWidget(this);
    ui_->setupUi(holder);
    ToolButton1 = ui_->ToolButton1;
    B_Localiza = ui_->B_Localiza;
    b_detalhe = ui_->b_detalhe;
    b_imprime = ui_->b_imprime;
    b_grafico = ui_->b_grafico;
    adoptToolBarItems(holder);
    PrintDialog1 = new TPrintDialog(this);
    PrintDialog1->setObjectName(QStringLiteral("PrintDialog1"));

    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    B_Sair->setToolTip(QStringLiteral("Fechar a janela"));
    // B_Localiza keeps its hint but follows the window's hint setting, which is off.
    B_Localiza->installEventFilter(this);

    B_Localiza->setOnClick([this](QObject* s) { B_LocalizaClick(s); });
    if (create)
        FormCreate(this);
}

TF_Consult_Form5::~TF_Consult_Form5() = default;

bool TF_Consult_Form5::eventFilter(QObject* watched, QEvent* event)
{
    // Swallows the tooltip only where ShowHint is set and false; a widget without that property
    // keeps normal handling.
    if (event->type() == QEvent::ToolTip && watched->property("ShowHint").isValid() && !watched->property("ShowHint").toBool())
        return true;
    return TF_Single_Form5::eventFilter(watched, event);
}

void TF_Consult_Form5::B_LocalizaClick(QObject*) { clearActiveControl(); }

void TF_Consult_Form5::CliqueTitulo(dbctrls::TDBGrid* Grid, int Column)
{
    vcl::ui().setBusy(true);
    // Clears the busy state on every way out, including the exception below.
    const vcl::ScopeExit restore([] { vcl::ui().setBusy(false); });

    bde::TField* field = Grid ? Grid->columnField(Column) : nullptr;
    bde::TQuery* query = Grid && Grid->DataSource() ? Grid->DataSource()->DataSet() : nullptr;
    if (!field || !query)
        throw sys::Exception(QStringLiteral("A coluna não pertence a uma consulta aberta."));

    QStringList sql = query->SQL();
    qsizetype last = -1;
    for (qsizetype i = sql.size() - 1; i >= 0 && last < 0; --i)
        if (sql.at(i).contains(kOrderByMarker))
            last = i;
    if (last >= 0)
        sql.erase(sql.begin() + last, sql.end());
    else
        sql << kWhereMarker;
    QString name = field->FieldName();
    // Doubling quotes keeps the name one SQL identifier: A"B becomes "A""B".
    name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    sql << kOrderByMarker << QStringLiteral("ORDER BY \"") + name + QLatin1Char('"');
    query->setSQL(sql);
    query->Open();
}

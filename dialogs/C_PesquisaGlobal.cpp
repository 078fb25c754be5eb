#include "C_PesquisaGlobal.h"
#include "ui_C_PesquisaGlobal.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DataSource.h"
#include "vcl/Services.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>

TF_PesquisaGlobal* F_PesquisaGlobal = nullptr;

namespace pesquisa {

QString reorderedText(const QString& text, const QString& column)
{
    static const QRegularExpression whereWord(QStringLiteral("\\bwhere\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression orderByWords(QStringLiteral("\\border\\s+by\\b"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch where = whereWord.match(text);
    const QRegularExpressionMatch orderBy = orderByWords.match(text);
    const qsizetype w = where.hasMatch() ? where.capturedStart() : -1;
    const qsizetype o = orderBy.hasMatch() ? orderBy.capturedStart() : -1;

    qsizetype cut = text.size();
    if (w >= 0)
        cut = std::min(cut, w);
    if (o >= 0)
        cut = std::min(cut, o);
    QString result = text.left(cut);

    if (w >= 0) {
        const qsizetype end = o > w ? o : text.size();
        const QString condition = text.mid(where.capturedEnd(), end - where.capturedEnd()).trimmed();
        if (!condition.isEmpty())
            result += QStringLiteral(" where ") + condition;
    }
    QString oldOrder;
    if (o >= 0) {
        const qsizetype end = w > o ? w : text.size();
        oldOrder = text.mid(orderBy.capturedEnd(), end - orderBy.capturedEnd()).trimmed();
    }

    const QString quoted = quoteIdentifier(column);
    if (oldOrder == quoted)
        return result;
    const QRegularExpression ascending(QStringLiteral("^") + QRegularExpression::escape(quoted) + QStringLiteral("\\s+ASC\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    if (ascending.match(oldOrder).hasMatch())
        return result + QStringLiteral(" order by ") + quoted + QStringLiteral(" DESC /* ORDER DESC */");
    return result + QStringLiteral(" order by ") + quoted + QStringLiteral(" ASC /* ORDER ASC */");
}

} // namespace pesquisa

TF_PesquisaGlobal::TF_PesquisaGlobal(QObject* owner)
    : vcl::TForm(pesquisa::parentFor(owner)), ui_(std::make_unique<Ui::F_PesquisaGlobal>()),
      query_(std::make_unique<bde::TQuery>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    pesquisa::adopt(this, owner);
    Panel_ToolBar = ui_->Panel_ToolBar;
    B_OK = ui_->B_OK;
    B_Cancela = ui_->B_Cancela;
    B_Tabela = ui_->B_Tabela;
    Panel1 = ui_->Panel1;
    Label1 = ui_->Label1;
    RadioConteudo = ui_->RadioConteudo;
    RadioIniciado = ui_->RadioIniciado;
    RadioFinalizado = ui_->RadioFinalizado;
    Word_Search = ui_->Word_Search;
    B_Pesquisa = ui_->B_Pesquisa;
    DBGrid1 = ui_->DBGrid1;
    B_Tabela->setVisible(false);
    resize(426, 336);

    DataSource1 = pesquisa::linkGrid(this, query_.get(), DBGrid1);

    // No menu of the window's own: Esc and F3 do nothing in the search panel.
    const pesquisa::StandardMenus m = pesquisa::addStandardMenus(this, QStringLiteral("Pesquisar"));
    PopupMenu1 = m.grid;
    Pesquisar1 = m.find1;
    OK1 = m.ok;
    Cancela1 = m.cancel;
    PopupMenu2 = m.search;
    Pesquisar2 = m.find2;
    auto* menus = new pesquisa::PopupMenus(this);
    menus->attach(DBGrid1, PopupMenu1);
    menus->attach(Panel1, PopupMenu2);
    menus->install();

    pesquisa::bindClick(B_OK, [this](QObject* s) { B_OKClick(s); });
    pesquisa::bindClick(B_Cancela, [this](QObject* s) { B_CancelaClick(s); });
    pesquisa::bindClick(B_Pesquisa, [this](QObject* s) { B_PesquisaClick(s); });
    pesquisa::bindAction(Pesquisar1, [this](QObject* s) { Pesquisar1Click(s); });
    pesquisa::bindAction(OK1, [this](QObject* s) { OK1Click(s); });
    pesquisa::bindAction(Cancela1, [this](QObject* s) { Cancela1Click(s); });
    pesquisa::bindAction(Pesquisar2, [this](QObject* s) { Pesquisar2Click(s); });
    DBGrid1->setOnDblClick([this](QObject* s) { DBGrid1DblClick(s); });
    DBGrid1->setOnTitleClick([this](QObject* s, int column) { DBGrid1TitleClick(s, column); });
}

TF_PesquisaGlobal::~TF_PesquisaGlobal() { DataSource1->setDataSet(nullptr); }

QVariant TF_PesquisaGlobal::Open()
{
    // A cancelled call leaves no row of an earlier one behind.
    Results.clear();
    QVariant result;
    try {
        if (ShowModal() == vcl::mrOk) {
            if (query_->Active() && !query_->IsEmpty() && !query_->Eof())
                for (int i = 0; i < query_->FieldCount(); ++i)
                    Results << query_->Fields(i).AsVariant();
            result = pesquisa::resultValue(*query_, ResultField);
        }
    } catch (...) {
        query_->Close();
        throw;
    }
    query_->Close();
    return result;
}

QVariant TF_PesquisaGlobal::GetResults(int Index) const
{
    return Index >= 1 && Index <= Results.size() ? Results[Index - 1] : QVariant();
}

void TF_PesquisaGlobal::FormShow(QObject*)
{
    Pesquisar1->setEnabled(WordSearch);
    Word_Search->clear();
    if (WordSearch) {
        Panel1->setVisible(true);
        Word_Search->setFocus();
        setSearchParameter();
    } else {
        Panel1->setVisible(false);
        DBGrid1->setFocus();
    }
    query_->Close();
    query_->Open();
}

void TF_PesquisaGlobal::keyPressEvent(QKeyEvent* event)
{
    // Esc closes only through the grid's menu; elsewhere it does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    vcl::TForm::keyPressEvent(event);
}

void TF_PesquisaGlobal::setSearchParameter()
{
    const QString text = Word_Search->text().trimmed().toUpper();
    QString pattern;
    if (RadioIniciado->isChecked())
        pattern = text + QLatin1Char('%');
    else if (RadioFinalizado->isChecked())
        pattern = QLatin1Char('%') + text;
    else
        pattern = QLatin1Char('%') + text + QLatin1Char('%');
    query_->ParamByName(QStringLiteral("WordSearch")).setAsString(pattern);
}

void TF_PesquisaGlobal::B_OKClick(QObject*) { setModalResult(vcl::mrOk); }

void TF_PesquisaGlobal::B_CancelaClick(QObject*) { setModalResult(vcl::mrCancel); }

void TF_PesquisaGlobal::B_PesquisaClick(QObject*)
{
    query_->Close();
    setSearchParameter();
    query_->Open();
}

void TF_PesquisaGlobal::Pesquisar1Click(QObject* Sender) { B_PesquisaClick(Sender); }

void TF_PesquisaGlobal::OK1Click(QObject*) { B_OK->click(); }

void TF_PesquisaGlobal::Cancela1Click(QObject*) { B_Cancela->click(); }

void TF_PesquisaGlobal::Pesquisar2Click(QObject* Sender)
{
    B_PesquisaClick(Sender);
    DBGrid1->setFocus();
}

void TF_PesquisaGlobal::DBGrid1DblClick(QObject*) { B_OK->click(); }

void TF_PesquisaGlobal::DBGrid1TitleClick(QObject*, int Column)
{
    bde::TQuery* query = DBGrid1->DataSource() ? DBGrid1->DataSource()->DataSet() : nullptr;
    const bde::TField* field = DBGrid1->columnField(Column);
    if (!query || !field)
        return;
    const QString name = field->FieldName();
    const QStringList previous = query->SQL();
    query->setSQLText(pesquisa::reorderedText(query->SQLText(), name));
    try {
        query->Open();
    } catch (const std::exception&) {
        vcl::MessageDlg(QStringLiteral("Erro no filtro!"), vcl::TMsgDlgType::mtError, vcl::mbOK);
        query->setSQL(previous);
        query->Open();
        sys::Abort();
    }
}

/*
 * Runs a lookup over a statement the caller has put in the query. Open gives the query its
 * database and shows the dialog; FormShow binds a first search pattern when WordSearch is set and
 * opens the query, and a later search binds a new pattern and reopens it. A title click rewrites
 * the statement itself through reorderedText. Results is filled from the accepted row before the
 * query closes, so GetResults can still answer after Open returns.
 */
#include "C_PesquisaGlobal.h"
#include "ui_C_PesquisaGlobal.h"

#include "session/U_Datamodule_Library.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DataSource.h"
#include "vcl/Services.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>

TF_PesquisaGlobal* F_PesquisaGlobal = nullptr;

namespace pesquisa {

// For "select * from C where N > 1 order by N", w is 16 and o is 28: the first 16 characters are
// kept and the condition is "N > 1". Ordering by another column M appends M ASC; the next click on
// M finds that ordering and gives DESC, and a third matches neither test and gives ASC again.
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
        // The clauses may stand in either order: a where after the order by runs to the end of the
        // text, and the result puts where first.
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
    // With the order by dropped, the next click on this column starts at ASC.
    if (oldOrder == quoted)
        return result;
    // The name is escaped because it may hold pattern characters; the anchor makes only the first
    // ordering column count.
    const QRegularExpression ascending(
        QStringLiteral("^") + QRegularExpression::escape(quoted) + QStringLiteral("\\s+ASC\\b"), QRegularExpression::CaseInsensitiveOption);
    if (ascending.match(oldOrder).hasMatch())
        return result + QStringLiteral(" order by ") + quoted + QStringLiteral(" DESC /* ORDER DESC */");
    return result + QStringLiteral(" order by ") + quoted + QStringLiteral(" ASC /* ORDER ASC */");
}

} // namespace pesquisa

TF_PesquisaGlobal::TF_PesquisaGlobal(QObject* owner) : LookupDialogBase(owner), ui_(std::make_unique<Ui::F_PesquisaGlobal>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    // Must come before setUpLookup, which links DBGrid1, binds the buttons and puts the search
    // menu on Panel1.
    takeControls({ui_->Panel_ToolBar, ui_->B_OK, ui_->B_Cancela, ui_->B_Tabela, ui_->Panel1, ui_->Word_Search, ui_->DBGrid1});
    Label1 = ui_->Label1;
    RadioConteudo = ui_->RadioConteudo;
    RadioIniciado = ui_->RadioIniciado;
    RadioFinalizado = ui_->RadioFinalizado;
    B_Pesquisa = ui_->B_Pesquisa;
    resize(426, 336);

    // No menu of the window's own: Esc and F3 do nothing in the search panel.
    const pesquisa::StandardMenus m = setUpLookup(QStringLiteral("Pesquisar"), {false, Panel1});
    Pesquisar1 = m.find1;
    Pesquisar2 = m.find2;

    pesquisa::bindClick(B_Pesquisa, [this](QObject* s) { B_PesquisaClick(s); });
    pesquisa::bindAction(Pesquisar1, [this](QObject* s) { Pesquisar1Click(s); });
    pesquisa::bindAction(Pesquisar2, [this](QObject* s) { Pesquisar2Click(s); });
}

TF_PesquisaGlobal::~TF_PesquisaGlobal() = default;

QVariant TF_PesquisaGlobal::Open()
{
    // A cancelled call leaves no row of an earlier one behind.
    Results.clear();
    onDataBase(*query_); // the dialogs are made before the data module: the query is given it here
    // The callback runs only on OK and while the query is open; with no current row Results stays
    // empty.
    return showAndPick(ResultField, [this] {
        if (query_->Active() && !query_->IsEmpty() && !query_->Eof())
            for (int i = 0; i < query_->FieldCount(); ++i)
                Results << query_->Fields(i).AsVariant();
    });
}

QVariant TF_PesquisaGlobal::GetResults(int Index) const { return Index >= 1 && Index <= Results.size() ? Results[Index - 1] : QVariant(); }

void TF_PesquisaGlobal::FormShow(QObject*)
{
    Pesquisar1->setEnabled(WordSearch);
    Word_Search->clear();
    if (WordSearch) {
        Panel1->setVisible(true);
        Word_Search->setFocus();
        // The text was just cleared, so the pattern is wildcards alone, "%" or "%%".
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
    // Typing " silva " gives "SILVA%", "%SILVA" or "%SILVA%". Only the typed text is upper-cased
    // here, so under a case-sensitive comparison the caller's statement must upper-case the column
    // to find lower-case data.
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

void TF_PesquisaGlobal::B_PesquisaClick(QObject*)
{
    query_->Close();
    setSearchParameter();
    query_->Open();
}

void TF_PesquisaGlobal::Pesquisar1Click(QObject* Sender) { B_PesquisaClick(Sender); }

void TF_PesquisaGlobal::Pesquisar2Click(QObject* Sender)
{
    B_PesquisaClick(Sender);
    // Enter in the grid means OK, so a second Enter accepts the current row.
    DBGrid1->setFocus();
}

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
        // The old text is reopened before the abort, so the grid has its rows back when the user
        // returns to it.
        query->setSQL(previous);
        query->Open();
        sys::Abort();
    }
}

#include "C_PesquisaGlobal5.h"
#include "ui_C_PesquisaGlobal5.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DataSource.h"
#include "vcl/Services.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;

namespace pesquisa {

const QString kWhereMarker = QStringLiteral("/* Clausula WHERE */");
const QString kOrderByMarker = QStringLiteral("/* Clausula ORDER BY */");
const QString kSearchParam = QStringLiteral("pesquisa_valor");

QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

int lastLineContaining(const QStringList& lines, const QString& text)
{
    for (int i = int(lines.size()) - 1; i >= 0; --i)
        if (lines[i].contains(text))
            return i;
    return -1;
}

QStringList wrappedStatement(const QString& sql, const QString& orderField)
{
    QStringList lines{QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(")"), kWhereMarker, kOrderByMarker};
    if (!orderField.isEmpty())
        lines << QStringLiteral("ORDER BY ") + quoteIdentifier(orderField.trimmed());
    return lines;
}

Predicate predicate(const QString& operador, const QString& valor)
{
    const QString value = valor.trimmed();
    const QString param = QLatin1Char(':') + kSearchParam;
    // The user's % and _ keep their LIKE meaning: the pattern is only wrapped, never escaped.
    if (operador == QLatin1String("Iniciado"))
        return {QStringLiteral("LIKE ") + param, value + QLatin1Char('%')};
    if (operador == QLatin1String("Finalizado"))
        return {QStringLiteral("LIKE ") + param, QLatin1Char('%') + value};
    if (operador == QLatin1String("Contendo"))
        return {QStringLiteral("LIKE ") + param, QLatin1Char('%') + value + QLatin1Char('%')};
    static const QStringList comparisons{QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="),
                                         QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("<>")};
    if (comparisons.contains(operador))
        return {operador + QLatin1Char(' ') + param, value};
    throw sys::Exception(QStringLiteral("Comparação de pesquisa desconhecida: \"%1\"").arg(operador));
}

QStringList withSearch(const QStringList& source, const QString& column, CaseMode mode, const QString& operador,
                       const QString& text, QString& boundValue)
{
    QString expression = quoteIdentifier(column);
    QString value = text;
    switch (mode) {
    case CaseMode::Upper:
        expression = QStringLiteral("UPPER(%1)").arg(expression);
        value = value.toUpper();
        break;
    case CaseMode::Lower:
        expression = QStringLiteral("LOWER(%1)").arg(expression);
        value = value.toLower();
        break;
    case CaseMode::Identical:
        break;
    }
    const Predicate p = predicate(operador, value);

    QStringList lines = source;
    const int where = lastLineContaining(lines, kWhereMarker);
    const int orderBy = lastLineContaining(lines, kOrderByMarker);
    int at;
    if (where >= 0 && orderBy > where) {
        // Drops the marker with any earlier condition: a new search replaces the last one.
        lines.erase(lines.begin() + where, lines.begin() + orderBy);
        at = where;
    } else {
        at = orderBy >= 0 ? orderBy : int(lines.size());
    }
    lines.insert(at, kWhereMarker);
    lines.insert(at + 1, QStringLiteral("WHERE %1 %2").arg(expression, p.comparison));
    boundValue = p.value;
    return lines;
}

QStringList withOrder(const QStringList& source, const QString& column)
{
    QStringList lines = source;
    const int orderBy = lastLineContaining(lines, kOrderByMarker);
    if (orderBy >= 0)
        lines = lines.mid(0, orderBy);
    lines << kOrderByMarker << QStringLiteral("ORDER BY ") + quoteIdentifier(column);
    return lines;
}

QVariant resultValue(bde::TQuery& query, int resultField)
{
    if (!query.Active())
        return QVariant();
    if (resultField < 1 || resultField > query.FieldCount())
        throw sys::Exception(QStringLiteral("A pesquisa não tem a coluna %1 (colunas: %2)").arg(resultField).arg(query.FieldCount()));
    if (query.IsEmpty() || query.Eof())
        return QVariant();
    return query.Fields(resultField - 1).AsVariant();
}

BusyCursor::BusyCursor() { vcl::ui().setBusy(true); }
BusyCursor::~BusyCursor() { vcl::ui().setBusy(false); }

PopupMenus::PopupMenus(QWidget* window) : QObject(window), window_(window) {}

void PopupMenus::attach(QWidget* control, QMenu* menu) { menus_.insert(control, menu); }

void PopupMenus::install()
{
    window_->installEventFilter(this);
    for (QWidget* w : window_->findChildren<QWidget*>())
        w->installEventFilter(this);
}

QMenu* PopupMenus::menuFor(QWidget* control) const
{
    const auto it = menus_.constFind(control);
    return it == menus_.constEnd() ? nullptr : it->data();
}

bool PopupMenus::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* control = static_cast<QWidget*>(watched);
    // A combo box's open list is a window of its own and keeps its keys.
    if (control->window() != window_)
        return false;
    auto outwards = [this](QWidget* w) {
        QList<QMenu*> found;
        for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
            if (QMenu* m = menuFor(w))
                found << m;
        return found;
    };
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        int key = ke->key();
        if (key == Qt::Key_Enter)
            key = Qt::Key_Return;
        if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
            key == Qt::Key_Meta)
            return false;
        const QKeySequence pressed(QKeyCombination(ke->modifiers() & ~Qt::KeypadModifier, Qt::Key(key)));
        for (QMenu* menu : outwards(control))
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->isEnabled() && a->isVisible() && a->shortcut() == pressed) {
                    a->trigger();
                    return true;
                }
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        const QList<QMenu*> menus = outwards(control);
        if (menus.isEmpty())
            return false;
        menus.front()->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return false;
}

QAction* addMenuEntry(QMenu* menu, const QString& name, const QString& text, const QKeySequence& key)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    a->setShortcut(key);
    // Shown in the menu; the keys themselves are routed by PopupMenus, not by Qt's shortcut map.
    a->setShortcutContext(Qt::WidgetShortcut);
    return a;
}

StandardMenus addStandardMenus(QWidget* window, const QString& find)
{
    StandardMenus m{};
    m.grid = new QMenu(window);
    m.grid->setObjectName(QStringLiteral("PopupMenu1"));
    m.find1 = addMenuEntry(m.grid, find + QLatin1Char('1'), QLatin1Char('&') + find, QKeySequence(Qt::Key_F3));
    m.grid->addSeparator();
    m.ok = addMenuEntry(m.grid, QStringLiteral("OK1"), QStringLiteral("OK"), QKeySequence(Qt::Key_Return));
    m.cancel = addMenuEntry(m.grid, QStringLiteral("Cancela1"), QStringLiteral("Cancela"), QKeySequence(Qt::Key_Escape));
    m.search = new QMenu(window);
    m.search->setObjectName(QStringLiteral("PopupMenu2"));
    m.find2 = addMenuEntry(m.search, find + QLatin1Char('2'), find, QKeySequence(Qt::Key_Return));
    return m;
}

dbctrls::TDataSource* linkGrid(QWidget* window, bde::TQuery* query, dbctrls::TDBGrid* grid)
{
    query->setDatabaseName(QStringLiteral("Data_Base"));
    auto* source = new dbctrls::TDataSource(window);
    source->setObjectName(QStringLiteral("DataSource1"));
    source->setDataSet(query);
    grid->setDataSource(source);
    return source;
}

void bindClick(QAbstractButton* button, std::function<void(QObject*)> handler)
{
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button, handler] { vcl::Application()->dispatch(button, [&] { handler(button); }); });
}

void bindAction(QAction* action, std::function<void(QObject*)> handler)
{
    QObject::connect(action, &QAction::triggered, action,
                     [action, handler] { vcl::Application()->dispatch(action, [&] { handler(action); }); });
}

QWidget* parentFor(QObject* owner) { return qobject_cast<QWidget*>(owner); }

void adopt(QWidget* dialog, QObject* owner)
{
    if (!owner || owner->isWidgetType())
        return;
    // A widget cannot be the child of a plain object: it goes when its owner goes.
    QObject::connect(owner, &QObject::destroyed, dialog, [dialog] { delete dialog; });
}

} // namespace pesquisa

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QObject* owner)
    : vcl::TForm(pesquisa::parentFor(owner)), ui_(std::make_unique<Ui::F_PesquisaGlobal5>()),
      query_(std::make_unique<bde::TQuery>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    pesquisa::adopt(this, owner);
    Panel_ToolBar = ui_->Panel_ToolBar;
    B_OK = ui_->B_OK;
    B_Cancela = ui_->B_Cancela;
    B_Localiza = ui_->B_Localiza;
    B_Tabela = ui_->B_Tabela;
    Panel1 = ui_->Panel1;
    ComboBox1 = ui_->ComboBox1;
    ComboBox2 = ui_->ComboBox2;
    Word_Search = ui_->Word_Search;
    RadioMaiuscula = ui_->RadioMaiuscula;
    RadioMinuscula = ui_->RadioMinuscula;
    RadioIdentico = ui_->RadioIdentico;
    DBGrid1 = ui_->DBGrid1;
    B_Tabela->setVisible(false);
    resize(540, 438);

    // Set before the data source links the query, so that the grid sees the hidden columns.
    query_->AfterOpen = [this](bde::TQuery* q) { QueryAfterOpen(q); };
    DataSource1 = pesquisa::linkGrid(this, query_.get(), DBGrid1);

    const pesquisa::StandardMenus m = pesquisa::addStandardMenus(this, QStringLiteral("Localizar"));
    PopupMenu1 = m.grid;
    Localizar1 = m.find1;
    OK1 = m.ok;
    Cancela1 = m.cancel;
    PopupMenu2 = m.search;
    Localizar2 = m.find2;
    auto* menus = new pesquisa::PopupMenus(this);
    menus->attach(this, PopupMenu1);
    menus->attach(DBGrid1, PopupMenu1);
    menus->attach(Word_Search, PopupMenu2);
    menus->install();

    pesquisa::bindClick(B_OK, [this](QObject* s) { B_OKClick(s); });
    pesquisa::bindClick(B_Cancela, [this](QObject* s) { B_CancelaClick(s); });
    pesquisa::bindClick(B_Localiza, [this](QObject* s) { B_LocalizaClick(s); });
    pesquisa::bindAction(Localizar1, [this](QObject* s) { Localizar1Click(s); });
    pesquisa::bindAction(OK1, [this](QObject* s) { OK1Click(s); });
    pesquisa::bindAction(Cancela1, [this](QObject* s) { Cancela1Click(s); });
    pesquisa::bindAction(Localizar2, [this](QObject* s) { Localizar2Click(s); });
    connect(Word_Search, &QLineEdit::textChanged, this,
            [this] { vcl::Application()->dispatch(Word_Search, [this] { Word_SearchChange(Word_Search); }); });
    DBGrid1->setOnDblClick([this](QObject* s) { DBGrid1DblClick(s); });
    DBGrid1->setOnTitleClick([this](QObject* s, int column) { DBGrid1TitleClick(s, column); });

    Word_Search->setFocus();
}

TF_PesquisaGlobal5::~TF_PesquisaGlobal5()
{
    // The query goes before the window's controls: unlink it from them first.
    DataSource1->setDataSet(nullptr);
}

QVariant TF_PesquisaGlobal5::Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                                  const QString& OrderField)
{
    query_->Close();
    // Each call starts from its own statement: no value of an earlier call is bound to it.
    query_->Params().Clear();
    query_->setSQL(pesquisa::wrappedStatement(SQL, OrderField));
    query_->Open();

    if (Style == pgWordSearch) {
        B_Localiza->setVisible(true);
        Panel1->setVisible(true);
        Localizar1->setEnabled(true);
        ComboBox1->clear();
        int rowId = -1;
        for (int i = 0; i < query_->FieldCount(); ++i) {
            ComboBox1->addItem(query_->Fields(i).FieldName());
            if (query_->Fields(i).FieldName().compare(QLatin1String("ROWID"), Qt::CaseInsensitive) == 0)
                rowId = i;
        }
        ComboBox1->setCurrentIndex(DefaultField - 1);
        if (rowId >= 0)
            ComboBox1->removeItem(rowId);
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
        tag_ = 1;
    } else {
        B_Localiza->setVisible(false);
        Panel1->setVisible(false);
        Localizar1->setEnabled(false);
        tag_ = 0;
    }

    QVariant result;
    try {
        if (ShowModal() == vcl::mrOk)
            result = pesquisa::resultValue(*query_, ResultField);
    } catch (...) {
        query_->Close();
        throw;
    }
    query_->Close();
    return result;
}

pesquisa::Predicate TF_PesquisaGlobal5::Predicado(const QString& operador, const QString& valor) const
{
    return pesquisa::predicate(operador, valor);
}

void TF_PesquisaGlobal5::FormShow(QObject*)
{
    if (tag_ == 1) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

void TF_PesquisaGlobal5::QueryAfterOpen(bde::TQuery* DataSet)
{
    for (int i = 0; i < DataSet->FieldCount(); ++i)
        if (DataSet->Fields(i).FieldName().compare(QLatin1String("ROWID"), Qt::CaseInsensitive) == 0)
            DataSet->Fields(i).setVisible(false);
}

void TF_PesquisaGlobal5::B_OKClick(QObject*) { setModalResult(vcl::mrOk); }

void TF_PesquisaGlobal5::B_CancelaClick(QObject*) { setModalResult(vcl::mrCancel); }

void TF_PesquisaGlobal5::B_LocalizaClick(QObject*)
{
    {
        pesquisa::BusyCursor busy;
        const pesquisa::CaseMode mode = RadioMaiuscula->isChecked()   ? pesquisa::CaseMode::Upper
                                        : RadioMinuscula->isChecked() ? pesquisa::CaseMode::Lower
                                                                      : pesquisa::CaseMode::Identical;
        QString value;
        const QStringList lines =
            pesquisa::withSearch(query_->SQL(), ComboBox1->currentText(), mode, ComboBox2->currentText(), Word_Search->text(), value);
        query_->setSQL(lines);
        query_->ParamByName(pesquisa::kSearchParam).setAsString(value);
        query_->Open();
    }
    if (query_->IsEmpty())
        return;
    query_->First();
    if (query_->RecordCount() > 1) {
        // Several rows: the user picks one; the silent abort keeps the focus where it was.
        DataSource1->dataSetScrolled();
        sys::Abort();
    }
    B_OK->click();
}

void TF_PesquisaGlobal5::Localizar1Click(QObject* Sender) { B_LocalizaClick(Sender); }

void TF_PesquisaGlobal5::OK1Click(QObject*) { B_OK->click(); }

void TF_PesquisaGlobal5::Cancela1Click(QObject*) { B_Cancela->click(); }

void TF_PesquisaGlobal5::Localizar2Click(QObject* Sender)
{
    B_LocalizaClick(Sender);
    DBGrid1->setFocus();
}

void TF_PesquisaGlobal5::Word_SearchChange(QObject*) { B_Localiza->setEnabled(!Word_Search->text().isEmpty()); }

void TF_PesquisaGlobal5::DBGrid1DblClick(QObject*) { B_OK->click(); }

void TF_PesquisaGlobal5::DBGrid1TitleClick(QObject*, int Column)
{
    const bde::TField* field = DBGrid1->columnField(Column);
    if (!field)
        return;
    const QString name = field->FieldName(); // the fields go when the text changes
    pesquisa::BusyCursor busy;
    query_->setSQL(pesquisa::withOrder(query_->SQL(), name));
    query_->Open();
}

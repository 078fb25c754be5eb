// The base windows: toolbar, Esc through the exit button, Enter navigation, the search button's focus
// release and the re-sort of a grid's query by a click on a column title.
#include "BaseFormsFixture.h"

#include "forms/C_Consult_Form5.h"

#include "dbctrls/DBGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

// Storage for the fixture's static members, which the export window tests share through their base
// class; it must be defined exactly once in a program.
std::unique_ptr<ErpFixture> BaseFormsTest::erp;
std::unique_ptr<bde::TDatabase> BaseFormsTest::database;

namespace {

// A single window with one control of each kind in its body, counting its exit clicks.
class SingleWindow : public TF_Single_Form5 {
public:
    SingleWindow() : TF_Single_Form5(nullptr, false)
    {
        auto* layout = new QVBoxLayout(Body);
        // Qt's default tab chain follows the order of creation, so edit2 comes right after edit1.
        // The Enter test expects the focus to land there; keep this order when adding controls.
        edit1 = new QLineEdit(Body);
        edit2 = new QLineEdit(Body);
        combo = new QComboBox(Body);
        combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
        grid = new dbctrls::TDBGrid(Body);
        memo = new QPlainTextEdit(Body);
        for (QWidget* w : std::initializer_list<QWidget*>{edit1, edit2, combo, grid, memo})
            layout->addWidget(w);
        query.setDatabaseName(QStringLiteral("Data_Base"));
        query.setSQLText(QStringLiteral("select id_cidade, descricao, uf from qorva_fin.cidade order by 1"));
        query.Open();
        source.setDataSet(&query);
        grid->setDataSource(&source);
        // Called by hand once the controls and the open query are in place. The call lands in the
        // override below and brings creates to 1, which the Esc test checks.
        FormCreate(this);
    }
    // The members end before the base class deletes its child widgets, so the grid outlives both
    // source and query. Detaching the dataset while everything still exists leaves the grid no
    // rows to ask for later.
    ~SingleWindow() override { source.setDataSet(nullptr); }
    void FormCreate(QObject* Sender) override
    {
        TF_Single_Form5::FormCreate(Sender);
        ++creates;
    }
    void B_SairClick(QObject* Sender) override
    {
        // Counted before the base handler runs, so the click is on record even though that handler
        // goes on to close the window.
        ++exits;
        TF_Single_Form5::B_SairClick(Sender);
    }
    QLineEdit* edit1;
    QLineEdit* edit2;
    QComboBox* combo;
    dbctrls::TDBGrid* grid;
    QPlainTextEdit* memo;
    bde::TQuery query;
    dbctrls::TDataSource source;
    int creates = 0;
    int exits = 0;
};

// A consultation window with a grid whose title clicks re-sort its query.
class ConsultWindow : public TF_Consult_Form5 {
public:
    explicit ConsultWindow(const QStringList& sql) : TF_Consult_Form5(nullptr, false)
    {
        auto* layout = new QVBoxLayout(Body);
        edit = new QLineEdit(Body);
        grid = new dbctrls::TDBGrid(Body);
        layout->addWidget(edit);
        layout->addWidget(grid);
        query.setDatabaseName(QStringLiteral("Data_Base"));
        // The statement stays a list of lines, because the re-sort works on whole lines and the
        // tests compare them one by one.
        query.setSQL(sql);
        query.Open();
        source.setDataSet(&query);
        grid->setDataSource(&source);
        // Passes the clicked grid and the column index to the inherited handler, which does the
        // rewriting under test.
        grid->setOnTitleClick([this](QObject* s, int column) { CliqueTitulo(qobject_cast<dbctrls::TDBGrid*>(s), column); });
        FormCreate(this);
    }
    ~ConsultWindow() override { source.setDataSet(nullptr); }
    QStringList column(int c) const
    {
        QStringList texts;
        // Reads the cells from top to bottom as the grid shows them, so the list reveals the row
        // order after a re-sort.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            texts << grid->cellText(r, c);
        return texts;
    }
    void clickTitle(int column)
    {
        grid->show();
        QHeaderView* header = grid->horizontalHeader();
        // Aims at the middle of the title in viewport coordinates: a section that starts at 100
        // and is 80 wide is clicked at x = 140. The middle keeps clear of the section edges, where
        // a press would start a resize.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    QLineEdit* edit;
    dbctrls::TDBGrid* grid;
    bde::TQuery query;
    dbctrls::TDataSource source;
};

QStringList toolbarOrder(QWidget* toolBar)
{
    QStringList names;
    QLayout* l = toolBar->layout();
    // Follows the layout and not the screen positions; layout items without a widget, such as
    // spacers, are skipped. A button hidden on purpose is marked, so b_grafico shows up as
    // "b_grafico(hidden)".
    for (int i = 0; i < l->count(); ++i)
        if (QWidget* w = l->itemAt(i)->widget())
            names << w->objectName() + (w->isHidden() ? QStringLiteral("(hidden)") : QString());
    return names;
}

TEST_F(BaseFormsTest, TheConsultationToolbarHasItsButtonsInOrderWithTheirTexts)
{
    TF_Consult_Form5 w;
    w.show();
    EXPECT_EQ(QStringLiteral("F_Consult_Form5"), w.Caption());
    EXPECT_EQ(
        QStringList({"Panel_Separator_1", "B_Sair", "ToolButton1", "B_Localiza", "b_detalhe", "b_imprime", "b_grafico(hidden)"}), toolbarOrder(w.ToolBar1));
    const std::tuple<vcl::TSpeedButton*, const char*, const char*> buttons[] = {
        {w.B_Sair, "&Sair", "Fechar a janela"},
        {w.B_Localiza, "&Localizar", "Localiza um registro"},
        {w.b_detalhe, "&Detalhes", "Exibir detalhes do item selecionado"},
        {w.b_imprime, "&Imprime", "Imprimir os dados da consulta"},
        {w.b_grafico, "&Gráfico", "Exibir o gráfico da consulta"},
    };
    for (const auto& [button, caption, hint] : buttons) {
        EXPECT_EQ(QString::fromUtf8(caption), button->text());
        EXPECT_EQ(QString::fromUtf8(hint), button->toolTip());
        EXPECT_EQ(QSize(65, 26), button->size());
        // The button must sit inside this window, not stand as a window of its own.
        EXPECT_EQ(&w, button->window());
    }
    // Components are found by name, as the host's script mode finds them.
    for (const char* name : {"Panel_ToolBar", "Panel_TopToolBar", "ToolBar1", "Bevel_Panel", "PopupMenu3", "Sair1", "PrintDialog1"})
        EXPECT_NE(nullptr, w.findChild<QObject*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(37, w.Panel_ToolBar->height());
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_NE(w.minimumSize(), w.maximumSize()); // sizeable

    TF_Global_Form5 root;
    EXPECT_EQ(QStringLiteral("<Inserir um Título>"), root.Caption());
    EXPECT_EQ(QSize(398, 210), root.minimumSize());
    EXPECT_EQ(root.minimumSize(), root.maximumSize()); // fixed border
    TF_Single_Form5 single;
    // The same exit button has another hint on this base: the consultation window above shows
    // "Fechar a janela".
    EXPECT_EQ(QStringLiteral("Fechar a tela"), single.B_Sair->toolTip());
    EXPECT_EQ(QKeySequence(Qt::Key_Escape), single.Sair1->shortcut());
    EXPECT_TRUE(single.KeyPreview());
}

TEST_F(BaseFormsTest, EscInAnyControlClosesTheWindowThroughTheExitButton)
{
    // These controls treat keys differently by themselves, so each is tried in a fresh window,
    // where an earlier round cannot influence the result.
    const std::pair<const char*, std::function<QWidget*(SingleWindow&)>> controls[] = {
        {"edit box", [](SingleWindow& w) { return w.edit1; }},
        {"combo box", [](SingleWindow& w) { return w.combo; }},
        {"data grid", [](SingleWindow& w) { return w.grid; }},
        {"memo", [](SingleWindow& w) { return w.memo; }},
    };
    for (const auto& [name, control] : controls) {
        SingleWindow w;
        EXPECT_EQ(1, w.creates);
        // The act has to be registered before ShowModal, which does not return until the window is
        // closed. A failed ASSERT inside leaves just the lambda; the driver then closes the window
        // and the checks below report it.
        inModal([&](QDialog*) {
            QWidget* c = control(w);
            c->setFocus();
            ASSERT_EQ(c, QApplication::focusWidget()) << name;
            QTest::keyClick(c, Qt::Key_Escape);
        });
        w.ShowModal();
        EXPECT_EQ(1, modal.runs) << name;
        // Tells a window closed by Esc from one the driver had to close itself.
        EXPECT_FALSE(modal.leftOpen) << name;
        EXPECT_EQ(1, w.exits) << name;
        EXPECT_FALSE(w.isVisible()) << name;
    }
}

TEST_F(BaseFormsTest, EscFollowsAReboundExitButton)
{
    SingleWindow w;
    int custom = 0;
    // Replaces the button's handler, so Esc must go through the button's current click handler and
    // not call B_SairClick directly. The custom counter rises, exits stays at 0 and the window
    // stays open.
    w.B_Sair->setOnClick([&](QObject*) { ++custom; });
    w.show();
    activate(&w);
    w.edit1->setFocus();
    QTest::keyClick(w.edit1, Qt::Key_Escape);
    EXPECT_EQ(1, custom);
    EXPECT_EQ(0, w.exits);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(BaseFormsTest, EnterMovesOnFromAnEditSelectsTheNextGridColumnAndBreaksAMemoLine)
{
    SingleWindow w;
    w.show();
    activate(&w);

    int returns = 0;
    // A line edit emits returnPressed when Enter reaches it, so a count of 0 shows that the window
    // took the key first.
    QObject::connect(w.edit1, &QLineEdit::returnPressed, [&] { ++returns; });
    w.edit1->setFocus();
    QTest::keyClicks(w.edit1, QStringLiteral("ab"));
    QTest::keyClick(w.edit1, Qt::Key_Return);
    EXPECT_EQ(w.edit2, QApplication::focusWidget());
    EXPECT_EQ(QStringLiteral("ab"), w.edit1->text());
    EXPECT_EQ(0, returns) << "the edit box saw the swallowed key";

    w.grid->setFocus();
    const int last = w.grid->model()->columnCount() - 1;
    // With three columns this checks 0 to 1 and the wrap from 2 back to 0. Row 1 is the middle of
    // three rows, so a move up or down would show as well.
    for (const auto& [from, to] : {std::pair{0, 1}, std::pair{last, 0}}) {
        w.grid->setCurrentIndex(w.grid->model()->index(1, from));
        QTest::keyClick(w.grid, Qt::Key_Return);
        EXPECT_EQ(to, w.grid->currentIndex().column()) << "from column " << from;
        EXPECT_EQ(1, w.grid->currentIndex().row());
        EXPECT_EQ(w.grid, QApplication::focusWidget());
    }

    w.memo->setFocus();
    QTest::keyClicks(w.memo, QStringLiteral("x"));
    // The memo is the exception: Enter must reach it and break the line, and the focus must stay.
    QTest::keyClick(w.memo, Qt::Key_Return);
    QTest::keyClicks(w.memo, QStringLiteral("y"));
    EXPECT_EQ(QStringLiteral("x\ny"), w.memo->toPlainText());
    EXPECT_EQ(w.memo, QApplication::focusWidget());
}

TEST_F(BaseFormsTest, TheSearchButtonTakesTheFocusOffTheEditedControl)
{
    ConsultWindow w({QStringLiteral("select id_cidade, descricao from qorva_fin.cidade")});
    w.show();
    activate(&w);
    int finished = 0;
    // A line edit emits editingFinished when it loses the focus, and no Enter is sent here. One
    // emission therefore shows that the button ended the edit.
    QObject::connect(w.edit, &QLineEdit::editingFinished, [&] { ++finished; });
    w.edit->setFocus();
    QTest::keyClicks(w.edit, QStringLiteral("12"));
    w.B_Localiza->click();
    EXPECT_EQ(1, finished);
    EXPECT_NE(w.edit, QApplication::focusWidget());
}

TEST_F(BaseFormsTest, ATitleClickRewritesTheOrderByLinesAndReopensTheQuery)
{
    const QString select = QStringLiteral("select id_cidade, descricao, uf");
    const QString from = QStringLiteral("  from qorva_fin.cidade");
    const QString where = QStringLiteral("/* Clausula WHERE */");
    const QString orderBy = QStringLiteral("/* Clausula ORDER BY */");
    struct Case {
        const char* name;
        QStringList sql;
        QStringList afterFirst; // after a click on "descricao"
        QStringList afterSecond; // after a click on "uf"
    };
    // In the first case the two lines grow to five on the first click, and the second click
    // changes the last one without adding more. In the third case an earlier line that also starts
    // with the marker must stay as it is. Field names appear in upper case because Oracle stores
    // unquoted names that way.
    const Case cases[] = {
        {"no markers: three lines appended, then the last two replaced", {select, from},
            {select, from, where, orderBy, QStringLiteral("ORDER BY \"DESCRICAO\"")}, {select, from, where, orderBy, QStringLiteral("ORDER BY \"UF\"")}},
        {"markers and a default order: only the ORDER BY line replaced", {select, from, where, orderBy, QStringLiteral("order by id_cidade desc")},
            {select, from, where, orderBy, QStringLiteral("ORDER BY \"DESCRICAO\"")}, {select, from, where, orderBy, QStringLiteral("ORDER BY \"UF\"")}},
        {"the last ORDER BY marker counts",
            {select, QStringLiteral("/* Clausula ORDER BY */ -- an old note"), from, where, orderBy, QStringLiteral("order by 1")},
            {select, QStringLiteral("/* Clausula ORDER BY */ -- an old note"), from, where, orderBy, QStringLiteral("ORDER BY \"DESCRICAO\"")},
            {select, QStringLiteral("/* Clausula ORDER BY */ -- an old note"), from, where, orderBy, QStringLiteral("ORDER BY \"UF\"")}},
    };
    for (const Case& c : cases) {
        ConsultWindow w(c.sql);
        w.show();
        w.clickTitle(1);
        EXPECT_EQ(c.afterFirst, w.query.SQL()) << c.name;
        EXPECT_TRUE(w.query.Active()) << c.name;
        // Neither the insertion order nor the default orders of the cases give this sequence, so
        // it proves that the query ran again with the new text.
        EXPECT_EQ(QStringList({"Campinas", "Cuiaba", "Dourados"}), w.column(1)) << c.name;
        w.clickTitle(2);
        EXPECT_EQ(c.afterSecond, w.query.SQL()) << c.name;
        EXPECT_EQ(QStringList({"MS", "MT", "SP"}), w.column(2)) << c.name;
        w.clickTitle(2); // the same title again: the same text, run again
        EXPECT_EQ(c.afterSecond, w.query.SQL()) << c.name;
        EXPECT_TRUE(errors.isEmpty()) << c.name << ": " << errors.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(0, ui->busyDepth);
        // One busy cursor for each of the three clicks. The recorder lives for the whole test
        // while the windows change with each case, hence the reset below.
        EXPECT_EQ(3, ui->busyCalls) << c.name;
        ui->busyCalls = 0;
    }
}

TEST_F(BaseFormsTest, AQuoteInAFieldNameIsDoubledInTheOrderByIdentifier)
{
    // Inside a quoted SQL identifier two quotes stand for one, so the field is named Ci"dade. The
    // rewritten line must double the quote again, or the identifier would end after Ci and the
    // statement would not parse.
    ConsultWindow w({QStringLiteral("select id_cidade, descricao \"Ci\"\"dade\" from qorva_fin.cidade")});
    w.show();
    // Stops here if the driver reports another name, since the rest would then prove nothing about
    // quotes.
    ASSERT_EQ(QStringLiteral("Ci\"dade"), w.grid->columnField(1)->FieldName());
    w.clickTitle(1);
    EXPECT_EQ(QStringLiteral("ORDER BY \"Ci\"\"dade\""), w.query.SQL().constLast());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QStringList({"Campinas", "Cuiaba", "Dourados"}), w.column(1));
}

TEST_F(BaseFormsTest, AFailingReopenReachesTheErrorHandlerAndRestoresTheCursor)
{
    // Works on a copy, so that dropping it leaves the shared table intact for the other tests.
    erp->sql(QStringLiteral("CREATE TABLE qorva_fin.cidade_tmp AS SELECT * FROM qorva_fin.cidade"));
    ConsultWindow w({QStringLiteral("select id_cidade, descricao from qorva_fin.cidade_tmp")});
    w.show();
    // The table must go after the window has opened its query and before the click, so that the
    // reopen is what fails.
    erp->sql(QStringLiteral("DROP TABLE qorva_fin.cidade_tmp"));
    w.clickTitle(1);
    // The error arrives through the application handler that the fixture installs, and it arrives
    // once.
    EXPECT_EQ(1, errors.size());
    EXPECT_EQ(1, ui->busyCalls);
    EXPECT_EQ(0, ui->busyDepth);
    EXPECT_EQ(QStringLiteral("ORDER BY \"DESCRICAO\""), w.query.SQL().constLast());
    // The new text stays after the failure: one original line, two markers and the ORDER BY line
    // make four.
    EXPECT_EQ(4, w.query.SQL().size());
    EXPECT_FALSE(w.query.Active());
}

} // namespace

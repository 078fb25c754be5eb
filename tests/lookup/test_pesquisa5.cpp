// The lookup dialog the report calls: open, accept and cancel, the search and its silent abort, ordering,
// hidden row identifiers, plain style, and what one call leaves to the next.
#include "LookupFixture.h"

#include "dialogs/C_PesquisaGlobal5.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>

namespace {

// GoogleTest builds a fresh fixture for each test, so options, typed text and SQL held by the
// dialog pass from one call to the next within a test but not between tests. A test hands its
// actions to inModal first and then calls open(), because Open blocks in the modal loop until the
// dialog closes.
class Pesquisa5Test : public LookupTest {
protected:
    QVariant open(pgStyle style = pgWordSearch, const QString& order = QString()) { return dlg.Open(citySql(), 1, 2, 1, style, order); }
    // Types the text into the search box and presses Enter there.
    void search(const QString& text)
    {
        type(dlg.Word_Search, text);
        QTest::keyClick(dlg.Word_Search, Qt::Key_Return);
    }
    int rows() const { return dlg.DBGrid1->model()->rowCount(); }
    int currentRow() const { return dlg.DBGrid1->currentIndex().row(); }
    QStringList names() const { return column(dlg.DBGrid1, 1); }

    TF_PesquisaGlobal5 dlg;
};

TEST_F(Pesquisa5Test, CancelEscAndClosingReturnNull)
{
    const std::vector<std::pair<const char*, std::function<void(TF_PesquisaGlobal5&)>>> ways{
        {"Cancela button", [](TF_PesquisaGlobal5& d) { d.B_Cancela->click(); }},
        {"Esc in the search box", [](TF_PesquisaGlobal5& d) { QTest::keyClick(d.Word_Search, Qt::Key_Escape); }},
        {"Esc in the grid", [](TF_PesquisaGlobal5& d) { QTest::keyClick(d.DBGrid1, Qt::Key_Escape); }},
        {"Esc in the column list", [](TF_PesquisaGlobal5& d) { QTest::keyClick(d.ComboBox1, Qt::Key_Escape); }},
        {"window closed", [](TF_PesquisaGlobal5& d) { d.close(); }},
    };
    for (const auto& [name, act] : ways) {
        SCOPED_TRACE(name);
        inModal([&](QDialog*) { act(dlg); });
        EXPECT_FALSE(open().isValid());
        // A dialog that was not shown could also give a null result; the run count proves that the
        // action took place.
        EXPECT_LT(0, modal.runs);
        EXPECT_FALSE(modal.leftOpen);
        EXPECT_FALSE(dlg.Query().Active()) << "the query is closed when Open returns";
    }
}

TEST_F(Pesquisa5Test, OpensUnfilteredWithTheSearchPanelReady)
{
    inModal([&](QDialog*) {
        EXPECT_EQ(QStringLiteral("Pesquisa "), dlg.windowTitle());
        EXPECT_EQ(1, dlg.Tag());
        EXPECT_EQ(10, rows());
        EXPECT_EQ(QStringList({QStringLiteral("Código"), QStringLiteral("Nome")}),
            QStringList({dlg.DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), dlg.DBGrid1->model()->headerData(1, Qt::Horizontal).toString()}));
        EXPECT_EQ(QStringLiteral("Nome"), dlg.ComboBox1->currentText());
        EXPECT_EQ(QStringLiteral("Iniciado"), dlg.ComboBox2->currentText());
        EXPECT_TRUE(dlg.RadioMaiuscula->isChecked());
        EXPECT_TRUE(dlg.Panel1->isVisible());
        EXPECT_TRUE(dlg.B_Localiza->isVisible());
        EXPECT_FALSE(dlg.B_Tabela->isVisible());
        EXPECT_FALSE(dlg.B_Localiza->isEnabled()) << "nothing typed yet";
        EXPECT_EQ(dlg.Word_Search, dlg.focusWidget());
        EXPECT_EQ(0, currentRow());
        const QStringList lines = dlg.Query().SQL();
        // The lines are indexed below, so a wrong count has to stop here. ASSERT_EQ leaves only
        // the lambda, not the test: the dialog is then still open and inModal cancels it.
        ASSERT_EQ(5, lines.size());
        EXPECT_EQ(QStringLiteral("SELECT * FROM ("), lines[0]);
        EXPECT_EQ(citySql(), lines[1]);
        EXPECT_EQ(QStringLiteral(")"), lines[2]);
        // These two comment lines mark the places of the clauses. A search puts its condition at
        // index 4, right after the WHERE marker, and an ordering becomes the last line.
        EXPECT_EQ(QStringLiteral("/* Clausula WHERE */"), lines[3]);
        EXPECT_EQ(QStringLiteral("/* Clausula ORDER BY */"), lines[4]);
        dlg.B_Cancela->click();
    });
    open();
    EXPECT_LT(0, modal.runs);
}

// "dour" with the preselected "Iniciado" becomes DOUR%, which fits Dourados alone, so the search
// itself accepts the row and open() returns its id, 4.
TEST_F(Pesquisa5Test, OneMatchClosesAtOnceWithThatRow)
{
    const std::vector<std::pair<const char*, std::function<void()>>> ways{
        {"Enter in the search box", [&] { QTest::keyClick(dlg.Word_Search, Qt::Key_Return); }},
        {"F3", [&] { QTest::keyClick(dlg.Word_Search, Qt::Key_F3); }},
        {"Localizar button", [&] { dlg.B_Localiza->click(); }},
    };
    for (const auto& [name, press] : ways) {
        SCOPED_TRACE(name);
        inModal([&](QDialog*) {
            type(dlg.Word_Search, QStringLiteral("dour"));
            press();
        });
        const QVariant v = open();
        EXPECT_FALSE(modal.leftOpen);
        EXPECT_EQ(4, v.toInt());
        EXPECT_TRUE(ui->boxes.isEmpty());
    }
}

// With more than one match the search ends in a silent abort. The abort skips the move to the grid
// that Enter makes after a search with a normal end, so the user can go on typing.
TEST_F(Pesquisa5Test, SeveralMatchesStayOpenOnTheFirstRowWithTheFocusInTheSearchBox)
{
    inModal([&](QDialog*) {
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Down); // the current row moves away from the first one
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Down);
        dlg.Word_Search->setFocus();
        search(QStringLiteral("camp"));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(QStringList({QStringLiteral("Campinas"), QStringLiteral("Campo Grande"), QStringLiteral("Campo_Verde")}), names());
        // The two Down presses had left the current row at 2, so 0 shows that the search put it
        // back on the first row.
        EXPECT_EQ(0, currentRow());
        EXPECT_EQ(1, dlg.Query().RecNo());
        EXPECT_EQ(dlg.Word_Search, dlg.focusWidget()) << "the silent abort keeps the focus in the search box";
        EXPECT_TRUE(ui->boxes.isEmpty()) << "the abort is silent";
        // From row 0, Down leads to row 1 of the three matches, Campo Grande, hence the id 1
        // expected from open().
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Down);
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Return); // Enter in the grid accepts the current row
    });
    EXPECT_EQ(1, open().toInt());
    EXPECT_FALSE(modal.leftOpen);
}

// Zero matches count as a normal end: there is no abort, the dialog stays open and the focus moves
// to the grid. OK then has no row to take a value from and closes with a null result.
TEST_F(Pesquisa5Test, NoMatchLeavesAnEmptyGridAndOkGivesNull)
{
    inModal([&](QDialog*) {
        search(QStringLiteral("zzz"));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(0, rows());
        EXPECT_EQ(dlg.DBGrid1, dlg.focusWidget()) << "Enter moves on to the grid after a search that ends normally";
        dlg.B_OK->click();
    });
    EXPECT_FALSE(open().isValid());
    EXPECT_FALSE(modal.leftOpen);
}

// The condition of a new search has to take the place of the old one. Were it added instead, %O%
// would be sought among the three "camp" rows and give two names, not eight.
TEST_F(Pesquisa5Test, ASecondSearchReplacesTheFirstCondition)
{
    inModal([&](QDialog*) {
        search(QStringLiteral("camp"));
        ASSERT_EQ(3, rows());
        dlg.ComboBox2->setCurrentText(QStringLiteral("Contendo"));
        dlg.Word_Search->setFocus();
        search(QStringLiteral("o"));
        // Names holding an O: not only among the three of the first search.
        EXPECT_EQ(QStringList({QStringLiteral("100% Boi"), QStringLiteral("1000 Bois"), QStringLiteral("<Todos>"), QStringLiteral("Campo Grande"),
                      QStringLiteral("Campo_Verde"), QStringLiteral("Dourados"), QStringLiteral("O'Brien"), QStringLiteral("Sorriso")}),
            names());
        // filter() also finds the marker comment, which contains WHERE, so one is subtracted: the
        // marker and a single condition make two.
        EXPECT_EQ(1, dlg.Query().SQL().filter(QStringLiteral("WHERE")).size() - 1) << dlg.Query().SQLText().toStdString();
        EXPECT_EQ(QStringLiteral("WHERE UPPER(\"Nome\") LIKE :pesquisa_valor"), dlg.Query().SQL().at(4));
        dlg.B_Cancela->click();
    });
    open();
    EXPECT_FALSE(modal.leftOpen);
}

// The typed text travels as the parameter pesquisa_valor and not inside the SQL, so a quote in it
// cannot end a literal. % and _ still act as LIKE wildcards: "100%" becomes 100%% and also fits
// 1000 Bois, and in CAMPO_% the _ stands for the space of Campo Grande as well as the underscore
// of Campo_Verde.
TEST_F(Pesquisa5Test, TheValueIsBoundAndKeepsItsLikeMeaning)
{
    struct Case {
        const char* text;
        const char* comparison;
        // The single entry "-" means that no row is expected, since an empty list is already taken
        // for the one-match case.
        QStringList expected; // empty: one match, which closes the dialog
        int result;
    };
    const std::vector<Case> cases{
        {"o'b", "Iniciado", {}, 6},
        {"'; drop table x; --", "Contendo", {QStringLiteral("-")}, 0}, // no row, no error
        {"100%", "Iniciado", {QStringLiteral("100% Boi"), QStringLiteral("1000 Bois")}, 0},
        {"campo_", "Iniciado", {QStringLiteral("Campo Grande"), QStringLiteral("Campo_Verde")}, 0},
        {"  DOURADOS  ", "=", {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        inModal([&](QDialog*) {
            dlg.ComboBox2->setCurrentText(QString::fromLatin1(c.comparison));
            search(QString::fromUtf8(c.text));
            EXPECT_FALSE(dlg.Query().SQLText().contains(QString::fromUtf8(c.text).trimmed().toUpper()));
            if (c.expected == QStringList{QStringLiteral("-")}) {
                EXPECT_EQ(0, rows());
            } else if (!c.expected.isEmpty()) {
                EXPECT_EQ(c.expected, names());
            }
            if (dlg.isVisible())
                dlg.B_Cancela->click();
        });
        const QVariant v = open();
        EXPECT_TRUE(ui->boxes.isEmpty()) << (ui->boxes.isEmpty() ? "" : ui->boxes.front().text.toStdString());
        if (c.expected.isEmpty()) {
            EXPECT_EQ(c.result, v.toInt());
        } else {
            EXPECT_FALSE(v.isValid());
        }
    }
}

TEST_F(Pesquisa5Test, CaseOptionsAndPredicates)
{
    // Upper and lower case compare without regard to case; identical compares the text as typed.
    struct Case {
        QRadioButton* TF_PesquisaGlobal5::*radio;
        const char* text;
        const char* condition;
        int rows;
    };
    // In the first two rows the text is typed in the case opposite to the one the column is folded
    // to, so a match shows that case does not count. The third compares with the unfolded column
    // and is typed as stored.
    const std::vector<Case> cases{
        {&TF_PesquisaGlobal5::RadioMaiuscula, "sorr", "WHERE UPPER(\"Nome\") LIKE :pesquisa_valor", 1},
        {&TF_PesquisaGlobal5::RadioMinuscula, "SORR", "WHERE LOWER(\"Nome\") LIKE :pesquisa_valor", 1},
        {&TF_PesquisaGlobal5::RadioIdentico, "Sorr", "WHERE \"Nome\" LIKE :pesquisa_valor", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        inModal([&](QDialog*) {
            (dlg.*c.radio)->setChecked(true);
            type(dlg.Word_Search, QString::fromLatin1(c.text));
            QTest::keyClick(dlg.Word_Search, Qt::Key_F3);
            EXPECT_FALSE(dlg.isVisible()) << "one row closes the dialog";
        });
        EXPECT_EQ(5, open().toInt());
        // The SQL text can still be read after Open has closed the query. value(4) gives an empty
        // string when that line is missing, so the check fails instead of reading past the end.
        EXPECT_EQ(QString::fromLatin1(c.condition), dlg.Query().SQL().value(4));
    }
    // The loop leaves RadioIdentico checked. Predicado is tried with upper case chosen and still
    // returns "ab" as typed: it trims the text and adds the % signs, but the change of case is not
    // its work.
    dlg.RadioMaiuscula->setChecked(true);

    struct P {
        const char* op;
        const char* comparison;
        const char* value;
    };
    for (const P& p : std::vector<P>{{"Iniciado", "LIKE :pesquisa_valor", "ab%"}, {"Finalizado", "LIKE :pesquisa_valor", "%ab"},
             {"Contendo", "LIKE :pesquisa_valor", "%ab%"}, {"=", "= :pesquisa_valor", "ab"}, {"<", "< :pesquisa_valor", "ab"},
             {"<=", "<= :pesquisa_valor", "ab"}, {">", "> :pesquisa_valor", "ab"}, {">=", ">= :pesquisa_valor", "ab"}, {"<>", "<> :pesquisa_valor", "ab"}}) {
        const pesquisa::Predicate got = dlg.Predicado(QString::fromLatin1(p.op), QStringLiteral("  ab "));
        EXPECT_EQ(QString::fromLatin1(p.comparison), got.comparison) << p.op;
        EXPECT_EQ(QString::fromLatin1(p.value), got.value) << p.op;
    }
    EXPECT_THROW(dlg.Predicado(QString(), QStringLiteral("x")), sys::Exception);
}

// UPPER("Nome") >= 'O' keeps SORRISO and O'BRIEN, which is longer than O and so sorts after it.
// Names beginning with a digit, "<", C or D sort before. Two rows remain, so the dialog does not
// close by itself.
TEST_F(Pesquisa5Test, ComparisonsOtherThanLikeCompareTheUpperCaseColumn)
{
    inModal([&](QDialog*) {
        dlg.ComboBox2->setCurrentText(QStringLiteral(">="));
        search(QStringLiteral("o"));
        EXPECT_EQ(QStringList({QStringLiteral("O'Brien"), QStringLiteral("Sorriso")}), names());
        dlg.B_Cancela->click();
    });
    open();
}

TEST_F(Pesquisa5Test, TitleClickOrdersTheFilteredRowsAscendingAndKeepsTheFilter)
{
    inModal([&](QDialog*) {
        search(QStringLiteral("c"));
        ASSERT_EQ(QStringList({QStringLiteral("Campinas"), QStringLiteral("Campo Grande"), QStringLiteral("Campo_Verde"), QStringLiteral("Cuiaba")}), names());
        // In name order the ids are 2, 1, 9, 3, so 1, 2, 3, 9 is the work of the click. The second
        // click gives the same result: this dialog does not toggle the direction.
        for (int click = 0; click < 2; ++click) {
            clickTitle(dlg.DBGrid1, 0);
            EXPECT_EQ(QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("9")}), column(dlg.DBGrid1, 0))
                << "click " << click;
        }
        EXPECT_EQ(QStringLiteral("ORDER BY \"Código\""), dlg.Query().SQL().constLast());
        EXPECT_EQ(1, dlg.Query().SQL().filter(QStringLiteral("ORDER BY \"")).size());
        // A search after an ordering keeps the ordering.
        dlg.Word_Search->setFocus();
        search(QStringLiteral("campo"));
        EXPECT_EQ(QStringList({QStringLiteral("1"), QStringLiteral("9")}), column(dlg.DBGrid1, 0));
        dlg.B_Cancela->click();
    });
    open();
    EXPECT_GT(ui->busyCalls, 0);
}

// The field name is given with blanks around it and has to be trimmed before quoting, since a
// quoted name with blanks would mean another column.
TEST_F(Pesquisa5Test, OrderFieldOrdersAtFirstAsAQuotedIdentifier)
{
    inModal([&](QDialog*) {
        EXPECT_EQ(QStringLiteral("ORDER BY \"Código\""), dlg.Query().SQL().constLast());
        // In name order the first id would be 7 (100% Boi) and the last 5 (Sorriso), so 0 and 9
        // show the order by "Código".
        EXPECT_EQ(QStringLiteral("0"), column(dlg.DBGrid1, 0).constFirst());
        EXPECT_EQ(QStringLiteral("9"), column(dlg.DBGrid1, 0).constLast());
        dlg.B_Cancela->click();
    });
    open(pgWordSearch, QStringLiteral("  Código "));
    EXPECT_EQ(QStringLiteral("\"a\"\"b\""), pesquisa::quoteIdentifier(QStringLiteral("a\"b")));
}

// The row id has to stay in the model, because it is the value this call returns; only the grid
// and ComboBox1 leave it out. The column numbers given to Open still count it: 2 is descricao,
// though ComboBox1 lists that first.
TEST_F(Pesquisa5Test, RowIdIsNeitherAGridColumnNorASearchColumn)
{
    const QString sql = QStringLiteral("select rowid, c.descricao, c.uf from qorva_fin.cidade c order by c.descricao");
    inModal([&](QDialog*) {
        ASSERT_EQ(3, dlg.DBGrid1->model()->columnCount());
        EXPECT_TRUE(dlg.DBGrid1->isColumnHidden(0));
        EXPECT_FALSE(dlg.DBGrid1->isColumnHidden(1));
        EXPECT_EQ(1, dlg.DBGrid1->currentIndex().column()) << "the current cell is on a visible column";
        EXPECT_EQ(QStringList({QStringLiteral("DESCRICAO"), QStringLiteral("UF")}), QStringList({dlg.ComboBox1->itemText(0), dlg.ComboBox1->itemText(1)}));
        EXPECT_EQ(2, dlg.ComboBox1->count());
        EXPECT_EQ(QStringLiteral("DESCRICAO"), dlg.ComboBox1->currentText()) << "the preselected column stays selected";
        search(QStringLiteral("c"));
        EXPECT_TRUE(dlg.DBGrid1->isColumnHidden(0)) << "hidden again after each opening";
        clickTitle(dlg.DBGrid1, 2);
        EXPECT_TRUE(dlg.DBGrid1->isColumnHidden(0));
        QTest::keyClick(dlg.DBGrid1, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
    });
    // Rows starting with C ordered by state: the two of MS, Cuiaba MT, then Campinas SP. The row's address
    // is the engine's own (SQLite's row number, PostgreSQL's tuple address): compared with Campinas's.
    const QVariant chosen = dlg.Open(sql, 1, 2, 1, pgWordSearch);
    bde::TQuery campinas;
    campinas.setDatabaseName(QStringLiteral("Data_Base"));
    campinas.setSQLText(QStringLiteral("select rowid from qorva_fin.cidade where descricao = 'Campinas'"));
    campinas.Open();
    EXPECT_EQ(campinas.Fields(0).AsString(), chosen.toString());
    EXPECT_FALSE(chosen.toString().isEmpty());
}

// The same dialog object serves both styles, so each Open has to set the panel, the Tag and the
// menu entry for its own style and not rely on what an earlier call left.
TEST_F(Pesquisa5Test, PlainStyleHasNoSearchPanelAndTheGridHasTheFocus)
{
    inModal([&](QDialog*) {
        EXPECT_EQ(0, dlg.Tag());
        EXPECT_FALSE(dlg.Panel1->isVisible());
        EXPECT_FALSE(dlg.B_Localiza->isVisible());
        EXPECT_FALSE(dlg.Localizar1->isEnabled());
        EXPECT_EQ(dlg.DBGrid1, dlg.focusWidget());
        const QString before = dlg.Query().SQLText();
        QTest::keyClick(dlg.DBGrid1, Qt::Key_F3);
        EXPECT_EQ(before, dlg.Query().SQLText()) << "F3 does nothing";
        // The list is in name order, so the last row is Sorriso with id 5.
        QTest::keyClick(dlg.DBGrid1, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Enter, Qt::KeypadModifier); // the keypad's Enter
    });
    EXPECT_EQ(5, open(pgSingle).toInt());
    // The next call in word-search style brings the panel back.
    inModal([&](QDialog*) {
        EXPECT_TRUE(dlg.Panel1->isVisible());
        EXPECT_TRUE(dlg.Localizar1->isEnabled());
        dlg.B_Cancela->click();
    });
    open();
}

// "Camp" under "Contendo" fits three rows, so the first call stays open until cancelled. The
// second keeps the typed text and the case option, but starts with a fresh comparison and without
// the old condition.
TEST_F(Pesquisa5Test, TheNextCallShowsThePreviousTextSelectedWithAnUnfilteredList)
{
    inModal([&](QDialog*) {
        dlg.RadioIdentico->setChecked(true);
        dlg.ComboBox2->setCurrentText(QStringLiteral("Contendo"));
        search(QStringLiteral("Camp"));
        dlg.B_Cancela->click();
    });
    open();
    inModal([&](QDialog*) {
        EXPECT_EQ(QStringLiteral("Camp"), dlg.Word_Search->text());
        EXPECT_EQ(QStringLiteral("Camp"), dlg.Word_Search->selectedText());
        EXPECT_EQ(dlg.Word_Search, dlg.focusWidget());
        EXPECT_TRUE(dlg.B_Localiza->isEnabled());
        EXPECT_TRUE(dlg.RadioIdentico->isChecked()) << "the options carry over";
        EXPECT_EQ(QStringLiteral("Iniciado"), dlg.ComboBox2->currentText()) << "the comparison is preselected anew";
        EXPECT_EQ(10, rows());
        for (const QString& line : dlg.Query().SQL())
            EXPECT_FALSE(line.startsWith(QStringLiteral("WHERE"))) << line.toStdString();
        dlg.B_Cancela->click();
    });
    open();
}

// The button follows the text, while F3 reaches the search even when the button is disabled. Ten
// matches end in the silent abort, so the dialog stays open.
TEST_F(Pesquisa5Test, LocalizaIsEnabledByTheTextAndF3SearchesEvenWithoutText)
{
    inModal([&](QDialog*) {
        dlg.Word_Search->clear();
        EXPECT_FALSE(dlg.B_Localiza->isEnabled());
        QTest::keyClicks(dlg.Word_Search, QStringLiteral("x"));
        EXPECT_TRUE(dlg.B_Localiza->isEnabled());
        QTest::keyClick(dlg.Word_Search, Qt::Key_Backspace);
        EXPECT_FALSE(dlg.B_Localiza->isEnabled());
        QTest::keyClick(dlg.Word_Search, Qt::Key_F3); // a pattern of % alone: every row
        EXPECT_EQ(10, rows());
        EXPECT_TRUE(dlg.Query().SQLText().contains(QStringLiteral("LIKE :pesquisa_valor")));
        dlg.B_Cancela->click();
    });
    open();
}

TEST_F(Pesquisa5Test, DoubleClickAcceptsTheRowUnderTheMouse)
{
    inModal([&](QDialog*) {
        const QRect cell = dlg.DBGrid1->visualRect(dlg.DBGrid1->model()->index(3, 1));
        QTest::mouseClick(dlg.DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(dlg.DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    });
    EXPECT_EQ(2, open().toInt()); // Campinas
    EXPECT_FALSE(modal.leftOpen);
}

TEST_F(Pesquisa5Test, ContextMenusHoldTheirEntries)
{
    // Writes each entry as "text|shortcut" and a separator as "-", so that one list comparison
    // covers order, labels and keys. No modal loop is needed: the menus are filled before the
    // dialog is first opened.
    auto texts = [](QMenu* m) {
        QStringList t;
        for (QAction* a : m->actions())
            t << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') + a->shortcut().toString());
        return t;
    };
    EXPECT_EQ(
        QStringList({QStringLiteral("&Localizar|F3"), QStringLiteral("-"), QStringLiteral("OK|Return"), QStringLiteral("Cancela|Esc")}), texts(dlg.PopupMenu1));
    EXPECT_EQ(QStringList({QStringLiteral("Localizar|Return")}), texts(dlg.PopupMenu2));
    EXPECT_EQ(QStringList({QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"), QStringLiteral("="), QStringLiteral("<"),
                  QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("<>")}),
        [&] {
            QStringList items;
            for (int i = 0; i < dlg.ComboBox2->count(); ++i)
                items << dlg.ComboBox2->itemText(i);
            return items;
        }());
    EXPECT_EQ(QStringLiteral("Localiza um registro"), dlg.B_Localiza->toolTip());
    EXPECT_EQ(QSize(540, 438), dlg.size());
}

// A failure at this stage goes to the caller as an exception; one during a search is shown in a
// message box and the dialog goes on.
TEST_F(Pesquisa5Test, ADatabaseErrorWhileOpeningLeavesOpenWithoutShowingTheWindow)
{
    inModal([&](QDialog* d) { d->reject(); });
    EXPECT_THROW(dlg.Open(QStringLiteral("select * from qorva_fin.no_such_table"), 1, 1, 1, pgWordSearch), bde::EDatabaseError);
    EXPECT_EQ(0, modal.runs);
    // The prepared action did not run; it is dropped so that it does not wait for a later modal
    // loop.
    modal.clear();
}

TEST_F(Pesquisa5Test, ADatabaseErrorWhileSearchingIsShownAndLeavesAnEmptyGrid)
{
    // The table has to vanish while the dialog is open, so the test makes its own instead of
    // dropping one that other tests read.
    erp->sql(QStringLiteral("CREATE TABLE qorva.lookup_scratch (nome TEXT); INSERT INTO qorva.lookup_scratch VALUES ('a'), ('b');"));
    inModal([&](QDialog*) {
        ASSERT_EQ(2, rows());
        erp->sql(QStringLiteral("DROP TABLE qorva.lookup_scratch"));
        search(QStringLiteral("a"));
        ASSERT_EQ(1, ui->boxes.size());
        EXPECT_EQ(vcl::TMsgDlgType::mtError, ui->boxes.front().type);
        EXPECT_EQ(0, rows());
        EXPECT_FALSE(dlg.Query().Active());
        EXPECT_TRUE(dlg.isVisible());
        dlg.B_OK->click();
    });
    EXPECT_FALSE(dlg.Open(QStringLiteral("select nome from qorva.lookup_scratch"), 1, 1, 1, pgWordSearch).isValid());
}

// The city list has two columns, so 3 lies past the end. The query is closed on this path too,
// though Open leaves through an exception.
TEST_F(Pesquisa5Test, AResultColumnOutOfRangeIsAClearError)
{
    inModal([&](QDialog*) { dlg.B_OK->click(); });
    EXPECT_THROW(dlg.Open(citySql(), 3, 2, 1, pgWordSearch), sys::Exception);
    EXPECT_FALSE(dlg.Query().Active());
}

// A QWidget takes only another widget as its Qt parent, so a plain QObject as owner needs a link
// of the dialog's own. QPointer turns null once the dialog is destroyed, which proves that the
// link works.
TEST_F(Pesquisa5Test, OwnedByAPlainObjectGoesWithIt)
{
    auto* owner = new QObject;
    QPointer<TF_PesquisaGlobal5> owned = new TF_PesquisaGlobal5(owner);
    EXPECT_FALSE(owned->isVisible());
    delete owner;
    EXPECT_TRUE(owned.isNull());

    QWidget window;
    QPointer<TF_PesquisaGlobal5> child = new TF_PesquisaGlobal5(&window);
    EXPECT_EQ(&window, child->parentWidget());
}

} // namespace

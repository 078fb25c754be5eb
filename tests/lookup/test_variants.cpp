// The two other lookup dialogs, by what sets them apart from the one the report calls.
#include "LookupFixture.h"

#include "dialogs/C_PesquisaGlobal.h"
#include "dialogs/C_PesquisaGlobal2.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

namespace {

// The search of this dialog does not count the rows it finds, so it ends the same way with one
// match or several: the dialog stays open and the focus goes to the grid, where Enter accepts the
// current row.
class Pesquisa2Test : public LookupTest {
protected:
    TF_PesquisaGlobal2 dlg;
};

TEST_F(Pesquisa2Test, ComparisonsStartWithContendoAndOneMatchDoesNotClose)
{
    inModal([&](QDialog*) {
        EXPECT_EQ(QStringLiteral("Contendo"), dlg.ComboBox2->currentText());
        EXPECT_EQ(QStringLiteral("Nome"), dlg.ComboBox1->currentText());
        EXPECT_TRUE(dlg.B_Pesquisa->isVisible());
        EXPECT_TRUE(dlg.B_Pesquisa->isEnabled());
        EXPECT_EQ(nullptr, dlg.findChild<QToolButton*>(QStringLiteral("B_Localiza")));
        EXPECT_EQ(dlg.Word_Search, dlg.focusWidget());
        type(dlg.Word_Search, QStringLiteral("urad")); // "Contendo": Dourados
        QTest::keyClick(dlg.Word_Search, Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible()) << "no row counting";
        EXPECT_EQ(QStringList({QStringLiteral("Dourados")}), column(dlg.DBGrid1, 1));
        EXPECT_EQ(dlg.DBGrid1, dlg.focusWidget());
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
    });
    EXPECT_EQ(4, dlg.Open(LookupTest::citySql(), 1, 2, 1, pgWordSearch).toInt());
    EXPECT_FALSE(modal.leftOpen);
    EXPECT_EQ(QSize(705, 440), dlg.size());
}

TEST_F(Pesquisa2Test, EnterAnywhereInThePanelSearchesAndEscAndF3WorkEverywhere)
{
    inModal([&](QDialog*) {
        type(dlg.Word_Search, QStringLiteral("camp"));
        dlg.ComboBox2->setCurrentText(QStringLiteral("Iniciado"));
        // RadioMinuscula only gets the focus and is not checked; it stands for a panel control
        // other than the search box. CAMP% finds three rows, and the focus still moves to the
        // grid: there is no silent abort here.
        dlg.RadioMinuscula->setFocus();
        QTest::keyClick(dlg.RadioMinuscula, Qt::Key_Return);
        EXPECT_EQ(3, dlg.DBGrid1->model()->rowCount());
        EXPECT_EQ(dlg.DBGrid1, dlg.focusWidget());
        type(dlg.Word_Search, QStringLiteral("sor"));
        // F3 pressed in the grid searches with the text of the box: SOR% leaves Sorriso.
        QTest::keyClick(dlg.DBGrid1, Qt::Key_F3);
        EXPECT_EQ(QStringList({QStringLiteral("Sorriso")}), column(dlg.DBGrid1, 1));
        QTest::keyClick(dlg.ComboBox1, Qt::Key_Escape);
    });
    EXPECT_FALSE(dlg.Open(LookupTest::citySql(), 1, 2, 2, pgWordSearch).isValid());
    EXPECT_FALSE(modal.leftOpen);
}

TEST_F(Pesquisa2Test, RowIdStaysVisibleAndListed)
{
    inModal([&](QDialog*) {
        EXPECT_FALSE(dlg.DBGrid1->isColumnHidden(0));
        EXPECT_EQ(QStringLiteral("ROWID"), dlg.ComboBox1->itemText(0));
        EXPECT_EQ(2, dlg.ComboBox1->count());
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
    });
    // Column 2 of the statement is descricao, and the first row in name order is 100% Boi. The row
    // id is an ordinary column here, so ComboBox1 lists it too.
    EXPECT_EQ(QVariant(QStringLiteral("100% Boi")),
        dlg.Open(QStringLiteral("select rowid, descricao from qorva_fin.cidade order by descricao"), 2, 1, 1, pgWordSearch));
}

TEST_F(Pesquisa2Test, PlainStyleHidesThePanel)
{
    inModal([&](QDialog*) {
        EXPECT_FALSE(dlg.Panel1->isVisible());
        EXPECT_FALSE(dlg.Localizar1->isEnabled());
        EXPECT_EQ(dlg.DBGrid1, dlg.focusWidget());
        clickTitle(dlg.DBGrid1, 0);
        EXPECT_EQ(QStringLiteral("ORDER BY \"Código\""), dlg.Query().SQL().constLast());
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
    });
    EXPECT_EQ(0, dlg.Open(LookupTest::citySql(), 1, 2, 1, pgSingle).toInt());
}

// This dialog is set up through its members before Open(), which takes no arguments. The statement
// brings its own :WordSearch parameter, and the dialog fills that parameter instead of adding a
// WHERE clause.
class PesquisaGlobalTest : public LookupTest {
protected:
    void prepare(const QString& sql, int resultField, bool wordSearch)
    {
        dlg.Query().setSQLText(sql);
        dlg.ResultField = resultField;
        dlg.WordSearch = wordSearch;
    }
    static QString searchSql()
    {
        return QStringLiteral("select id_cidade, descricao from qorva_fin.cidade where upper(descricao) like :WordSearch "
                              "order by descricao");
    }
    TF_PesquisaGlobal dlg;
};

TEST_F(PesquisaGlobalTest, SearchFillsTheWordSearchParameterAndGetResultsGivesTheWholeRow)
{
    prepare(searchSql(), 2, true);
    dlg.Word_Search->setText(QStringLiteral("left from before"));
    inModal([&](QDialog*) {
        EXPECT_TRUE(dlg.Word_Search->text().isEmpty()) << "the search box is emptied on showing";
        // An empty box under RadioConteudo gives %%, which fits every name, so the dialog opens
        // with the full list.
        EXPECT_EQ(QStringLiteral("%%"), dlg.Query().ParamByName(QStringLiteral("WordSearch")).Value().toString());
        EXPECT_EQ(9, dlg.DBGrid1->model()->rowCount());
        EXPECT_TRUE(dlg.Panel1->isVisible());
        EXPECT_TRUE(dlg.Pesquisar1->isEnabled());
        EXPECT_EQ(dlg.Word_Search, dlg.focusWidget());

        struct Case {
            QRadioButton* TF_PesquisaGlobal::*radio;
            const char* pattern;
            int rows;
        };
        // " ra " is trimmed and put in upper case before the % signs are added. The two names
        // holding RA neither begin nor end with it, so the other patterns find nothing.
        for (const Case& c : std::vector<Case>{{&TF_PesquisaGlobal::RadioConteudo, "%RA%", 2}, // Campo Grande, Dourados
                 {&TF_PesquisaGlobal::RadioIniciado, "RA%", 0}, {&TF_PesquisaGlobal::RadioFinalizado, "%RA", 0}}) {
            (dlg.*c.radio)->setChecked(true);
            type(dlg.Word_Search, QStringLiteral(" ra "));
            dlg.B_Pesquisa->click();
            EXPECT_EQ(QString::fromLatin1(c.pattern), dlg.Query().ParamByName(QStringLiteral("WordSearch")).Value().toString());
            EXPECT_EQ(c.rows, dlg.DBGrid1->model()->rowCount()) << c.pattern;
        }
        // The loop ends with RadioFinalizado checked, and %DOUR would find nothing.
        dlg.RadioConteudo->setChecked(true);
        type(dlg.Word_Search, QStringLiteral("dour"));
        QTest::keyClick(dlg.Word_Search, Qt::Key_Return); // searches, focus to the grid, one row does not close
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.DBGrid1, dlg.focusWidget());
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
    });
    EXPECT_EQ(QVariant(QStringLiteral("Dourados")), dlg.Open());
    // GetResults counts columns from 1 and reads the row accepted by the last Open, after the
    // dialog has closed. Positions outside the row, here 3 and 0, give a null value.
    EXPECT_EQ(4, dlg.GetResults(1).toInt());
    EXPECT_EQ(QVariant(QStringLiteral("Dourados")), dlg.GetResults(2));
    EXPECT_FALSE(dlg.GetResults(3).isValid());
    EXPECT_FALSE(dlg.GetResults(0).isValid());

    inModal([&](QDialog*) { QTest::keyClick(dlg.DBGrid1, Qt::Key_Escape); });
    EXPECT_FALSE(dlg.Open().isValid());
    EXPECT_FALSE(dlg.GetResults(1).isValid()) << "a cancelled call leaves no row behind";
}

// The same keys act by place: the search box ignores them, while in the grid F3 searches and Esc
// cancels. The typed "sor" therefore has no effect until F3 in the grid, when %SOR% leaves one
// row.
TEST_F(PesquisaGlobalTest, InTheSearchPanelEscAndF3DoNothing)
{
    prepare(searchSql(), 1, true);
    inModal([&](QDialog*) {
        type(dlg.Word_Search, QStringLiteral("sor"));
        QTest::keyClick(dlg.Word_Search, Qt::Key_F3);
        QTest::keyClick(dlg.Word_Search, Qt::Key_Escape);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(9, dlg.DBGrid1->model()->rowCount()) << "F3 did not search";
        QTest::keyClick(dlg.DBGrid1, Qt::Key_F3); // in the grid F3 searches
        EXPECT_EQ(1, dlg.DBGrid1->model()->rowCount());
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Escape);
    });
    EXPECT_FALSE(dlg.Open().isValid());
    EXPECT_FALSE(modal.leftOpen);
}

TEST_F(PesquisaGlobalTest, WithoutWordSearchThePanelIsHiddenAndF3Disabled)
{
    prepare(QStringLiteral("select id_cidade, descricao from qorva_fin.cidade order by id_cidade"), 1, false);
    inModal([&](QDialog*) {
        EXPECT_FALSE(dlg.Panel1->isVisible());
        EXPECT_FALSE(dlg.Pesquisar1->isEnabled());
        // The list is ordered by id and starts at 1, so one Down leads to id 2.
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Down);
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
    });
    EXPECT_EQ(2, dlg.Open().toInt());
    EXPECT_EQ(QSize(426, 336), dlg.size());
}

TEST_F(PesquisaGlobalTest, TitleClicksToggleTheOrderAndKeepTheCondition)
{
    prepare(searchSql(), 1, true);
    inModal([&](QDialog*) {
        type(dlg.Word_Search, QStringLiteral("campo"));
        dlg.B_Pesquisa->click();
        ASSERT_EQ(2, dlg.DBGrid1->model()->rowCount());
        // The direction is kept in the SQL text itself: the trailing ORDER ASC or ORDER DESC
        // comment goes with the order that the next click turns round. Three clicks therefore give
        // ascending, descending, ascending.
        clickTitle(dlg.DBGrid1, 0);
        EXPECT_EQ(QStringList({QStringLiteral("1"), QStringLiteral("9")}), column(dlg.DBGrid1, 0));
        EXPECT_TRUE(dlg.Query().SQLText().endsWith(QStringLiteral(" order by \"ID_CIDADE\" ASC /* ORDER ASC */")));
        clickTitle(dlg.DBGrid1, 0);
        EXPECT_EQ(QStringList({QStringLiteral("9"), QStringLiteral("1")}), column(dlg.DBGrid1, 0));
        clickTitle(dlg.DBGrid1, 0);
        EXPECT_EQ(QStringList({QStringLiteral("1"), QStringLiteral("9")}), column(dlg.DBGrid1, 0));
        // Each click rewrites the statement, so the parameter value has to be carried over;
        // without it the list would not stay at the two "campo" rows.
        EXPECT_EQ(QStringLiteral("%CAMPO%"), dlg.Query().ParamByName(QStringLiteral("WordSearch")).Value().toString());
        dlg.B_Cancela->click();
    });
    dlg.Open();
    EXPECT_TRUE(ui->boxes.isEmpty());
}

TEST_F(PesquisaGlobalTest, AReorderingThatFailsSaysSoAndRestoresTheQuery)
{
    // The first "order by" sits in a subquery: cutting there breaks the statement.
    const QString sql = QStringLiteral("select * from (select id_cidade, descricao from qorva_fin.cidade order by 1) t "
                                       "where upper(descricao) like :WordSearch");
    prepare(sql, 1, true);
    inModal([&](QDialog*) {
        // The new order is tried on the dialog's own query, so after a failure the old text has to
        // be put back and opened again; otherwise the grid would have no rows to show.
        clickTitle(dlg.DBGrid1, 1);
        ASSERT_EQ(1, ui->boxes.size());
        EXPECT_EQ(QStringLiteral("Erro no filtro!"), ui->boxes.front().text);
        EXPECT_EQ(vcl::TMsgDlgType::mtError, ui->boxes.front().type);
        EXPECT_EQ(vcl::mbOK, ui->boxes.front().buttons);
        EXPECT_EQ(sql, dlg.Query().SQLText());
        EXPECT_EQ(9, dlg.DBGrid1->model()->rowCount());
        dlg.B_Cancela->click();
    });
    dlg.Open();
    EXPECT_EQ(1, ui->boxes.size()) << "ended by the silent abort";
}

TEST(PesquisaReordering, CutsAtWhereAndOrderByAndTogglesTheDirection)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Text before a keyword keeps its own blank and the clause is added with another: "select a
    // from t " plus " where x = :p" gives two blanks. The keyword is found in either case but
    // written in lower case, and only as a whole word, so "somewhere" is not cut. An order on the
    // same quoted column without the trailing comment is removed and not replaced.
    const std::vector<Case> cases{
        {"select a from t", "select a from t order by \"A\" ASC /* ORDER ASC */"},
        {"select a from t WHERE x = :p", "select a from t  where x = :p order by \"A\" ASC /* ORDER ASC */"},
        {"select a from t where x = 1 Order By b", "select a from t  where x = 1 order by \"A\" ASC /* ORDER ASC */"},
        {"select a from t where x = 1 order by \"A\" ASC /* ORDER ASC */", "select a from t  where x = 1 order by \"A\" DESC /* ORDER DESC */"},
        {"select a from t order by \"A\" DESC /* ORDER DESC */", "select a from t  order by \"A\" ASC /* ORDER ASC */"},
        {"select a from t order by \"A\"", "select a from t "},
        {"select somewhere from t", "select somewhere from t order by \"A\" ASC /* ORDER ASC */"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.expected), pesquisa::reorderedText(QString::fromLatin1(c.text), QStringLiteral("A"))) << c.text;
    // The column name is quoted with its inner quote doubled, so x"y becomes "x""y".
    EXPECT_EQ(QStringLiteral("select 1 order by \"x\"\"y\" ASC /* ORDER ASC */"), pesquisa::reorderedText(QStringLiteral("select 1"), QStringLiteral("x\"y")));
}

} // namespace

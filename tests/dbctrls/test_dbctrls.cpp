// The data-aware controls: the data source's link to its query, the grid that follows it both ways, and
// the lookup combo box.
#include "ErpFixture.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DBLookupComboBox.h"
#include "dbctrls/DataSource.h"

#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

using dbctrls::TDataSource;
using dbctrls::TDBGrid;
using dbctrls::TDBLookupComboBox;

namespace {

// One connection and one small table serve the whole suite; the tests only read the table, so they
// cannot disturb each other. Each test gets a fresh, closed query that finds the connection
// through the name Data_Base, not a pointer, so both must keep the same name.
class DbCtrlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        erp = std::make_unique<ErpFixture>();
        // Ids run from 1 without gaps and the select orders by id, so grid row r holds id r + 1.
        // Row 2 has the nulls, row 3 a name outside ASCII.
        erp->sql(QStringLiteral("CREATE TABLE qorva.grid_t (id INTEGER, nome TEXT, valor NUMBER, dia DATE);"
                                "INSERT INTO qorva.grid_t VALUES (1, 'um', 1234.5, '2024-03-14'), (2, 'dois', NULL, NULL),"
                                " (3, 'três', -2, '2023-12-31');"));
        database = std::make_unique<bde::TDatabase>();
        database->setDatabaseName(QStringLiteral("Data_Base"));
        database->Params() = erp->loginParams();
    }
    static void TearDownTestSuite()
    {
        // The connection goes before the fixture that supplied its login parameters.
        database.reset();
        erp.reset();
    }
    void SetUp() override
    {
        // The format settings are shared state: the tests change them here and TearDown puts the
        // copy back. The expected texts "1234,5" and "14/03/2024" depend on these two settings.
        saved = vcl::FormatSettings();
        vcl::FormatSettings().DecimalSeparator = QLatin1Char(',');
        vcl::FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        query.setDatabaseName(QStringLiteral("Data_Base"));
        query.setSQLText(QStringLiteral("select id, nome, valor, dia from qorva.grid_t order by id"));
    }
    void TearDown() override
    {
        vcl::FormatSettings() = saved;
        // A test's exception handler captures that test's locals, so it must not stay installed
        // for the next test.
        vcl::Application()->setOnException({});
    }

    static std::unique_ptr<ErpFixture> erp;
    static std::unique_ptr<bde::TDatabase> database;
    sys::TFormatSettings saved;
    // As a fixture member the query outlives the data sources, grids and captured locals of a test
    // body.
    bde::TQuery query;
};

std::unique_ptr<ErpFixture> DbCtrlsTest::erp;
std::unique_ptr<bde::TDatabase> DbCtrlsTest::database;

TEST_F(DbCtrlsTest, TheDataSourceRunsTheQuerysOwnHandlersFirstAndGivesThemBackOnDetach)
{
    QStringList calls;
    // Both handlers are set before the link, so the data source has something to run first and to
    // give back.
    query.AfterOpen = [&](bde::TQuery*) { calls << QStringLiteral("query open"); };
    query.AfterClose = [&](bde::TQuery*) { calls << QStringLiteral("query close"); };
    {
        // The inner scope ends the data source's life while the query lives on: destruction has to
        // detach just as setDataSet(nullptr) does.
        TDataSource ds;
        QObject::connect(&ds, &TDataSource::opened, [&] { calls << QStringLiteral("view open"); });
        QObject::connect(&ds, &TDataSource::closed, [&] { calls << QStringLiteral("view close"); });
        ds.setDataSet(&query);
        query.Open();
        query.Close();
        EXPECT_EQ(QStringList({"query open", "view open", "query close", "view close"}), calls);
    }
    calls.clear();
    query.Open(); // the data source is gone: only the query's own handlers, and no dangling view
    query.Close();
    EXPECT_EQ(QStringList({"query open", "query close"}), calls);

    // A handler the query is given after the link replaces it and is left alone on detach.
    TDataSource ds;
    // The query holds the handlers from the first part again, and this link takes them over.
    // Detaching must then tell AfterOpen, replaced in the meantime, from AfterClose, which still
    // belongs to the link.
    ds.setDataSet(&query);
    int replaced = 0;
    query.AfterOpen = [&](bde::TQuery*) { ++replaced; };
    ds.setDataSet(nullptr);
    query.Open();
    EXPECT_EQ(1, replaced);
    query.Close();
    query.AfterClose = nullptr; // its handlers refer to this test's locals
}

TEST_F(DbCtrlsTest, TheGridShowsTheFieldsAsTheQueryDescribesThem)
{
    // This runs before the grid hears of the opening, so the label and the visibility are in place
    // when the columns are built.
    query.AfterOpen = [](bde::TQuery* q) {
        q->FieldByName(QStringLiteral("NOME")).setDisplayLabel(QStringLiteral("Nome"));
        q->FieldByName(QStringLiteral("ID")).setVisible(false);
    };
    TDataSource ds;
    ds.setDataSet(&query);
    TDBGrid grid;
    grid.setDataSource(&ds);
    EXPECT_EQ(0, grid.model()->columnCount());

    query.Open();
    // An invisible field is hidden but still takes a model column: four columns for four fields,
    // so a column number equals the field's index.
    ASSERT_EQ(4, grid.model()->columnCount());
    ASSERT_EQ(3, grid.model()->rowCount());
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(QStringLiteral("Nome"), grid.model()->headerData(1, Qt::Horizontal).toString());
    EXPECT_EQ(QStringLiteral("VALOR"), grid.model()->headerData(2, Qt::Horizontal).toString());
    EXPECT_EQ(QStringList({"um", "1234,5", "14/03/2024"}), QStringList({grid.cellText(0, 1), grid.cellText(0, 2), grid.cellText(0, 3)}));
    EXPECT_EQ(QStringList({"", ""}), QStringList({grid.cellText(1, 2), grid.cellText(1, 3)})) << "nulls show empty";
    EXPECT_EQ(QStringLiteral("três"), grid.cellText(2, 1));
    const auto align = [&](int c) { return grid.model()->index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>(); };
    // The bit test looks at the horizontal part alone, whatever vertical alignment comes with it.
    EXPECT_TRUE(align(2) & Qt::AlignRight);
    EXPECT_TRUE(align(1) & Qt::AlignLeft);
    EXPECT_EQ(1, grid.currentIndex().column()) << "the current cell starts on the first visible column";

    // Reopening on another statement refreshes the grid; closing empties it.
    query.setSQLText(QStringLiteral("select nome from qorva.grid_t where id > 1"));
    // The new statement alone empties the grid, without a call to Close.
    EXPECT_EQ(0, grid.model()->rowCount());
    query.AfterOpen = nullptr; // replaces the link: the grid no longer hears of the query
    // Detaching leaves the null handler as it is, and linking again wraps it. The labelling
    // handler is thus gone for good, which matters because the new result has no ID field for it
    // to hide.
    ds.setDataSet(nullptr);
    ds.setDataSet(&query);
    query.Open();
    EXPECT_EQ(1, grid.model()->columnCount());
    EXPECT_EQ(2, grid.model()->rowCount());
    // Column 0 was the hidden ID before and is now the name; the old hiding must not stick to the
    // position.
    EXPECT_FALSE(grid.isColumnHidden(0));
    query.Close();
    EXPECT_EQ(0, grid.model()->rowCount());
    EXPECT_EQ(0, grid.model()->columnCount());
    EXPECT_EQ(nullptr, grid.columnField(0));
}

TEST_F(DbCtrlsTest, TheCurrentRowIsTheQuerysCurrentRecordBothWays)
{
    TDataSource ds;
    ds.setDataSet(&query);
    TDBGrid grid;
    grid.setDataSource(&ds);
    query.Open();
    EXPECT_EQ(0, grid.currentIndex().row());
    EXPECT_EQ(QStringLiteral("\u25B6"), grid.model()->headerData(0, Qt::Vertical).toString());

    // Rows count from 0 and RecNo from 1, so row 2 becomes record 3.
    grid.setCurrentIndex(grid.model()->index(2, 1));
    EXPECT_EQ(3, query.RecNo());
    EXPECT_EQ(QStringLiteral("três"), query.FieldByName(QStringLiteral("NOME")).AsString());
    EXPECT_EQ(QString(), grid.model()->headerData(0, Qt::Vertical).toString());
    EXPECT_EQ(QStringLiteral("\u25B6"), grid.model()->headerData(2, Qt::Vertical).toString());

    // The test announces the move itself through dataSetScrolled; record 2 then becomes row 1.
    query.setRecNo(2);
    ds.dataSetScrolled();
    EXPECT_EQ(1, grid.currentIndex().row());
    EXPECT_EQ(1, grid.currentIndex().column()) << "the column stays";

    query.Close();
    query.Open();
    EXPECT_EQ(0, grid.currentIndex().row());
}

TEST_F(DbCtrlsTest, GridEventsRunThroughTheApplicationsDispatch)
{
    QStringList handled;
    // What a grid handler throws ends here, so the list shows which exceptions were reported.
    vcl::Application()->setOnException([&](QObject*, const std::exception& e) { handled << sys::exceptionMessage(e); });
    TDataSource ds;
    ds.setDataSet(&query);
    TDBGrid grid;
    grid.resize(400, 200);
    grid.setDataSource(&ds);
    query.Open();
    grid.show();
    // The clicks below use pixel positions, so the window needs its real layout first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    int titleColumn = -1;
    grid.setOnTitleClick([&](QObject* sender, int column) {
        EXPECT_EQ(&grid, sender);
        titleColumn = column;
        // The column is stored before the throw, so one click proves both that the handler ran and
        // that its exception was caught.
        throw sys::Exception(QStringLiteral("title"));
    });
    QHeaderView* header = grid.horizontalHeader();
    // The point lies 5 pixels inside the left edge of section 2, at half the header's height.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    EXPECT_EQ(2, titleColumn);

    int doubleClicks = 0;
    grid.setOnDblClick([&](QObject*) {
        ++doubleClicks;
        sys::Abort();
    });
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, QPoint(390, 190)); // below the rows: still the grid's
    EXPECT_EQ(1, doubleClicks);
    EXPECT_EQ(QStringList({"title"}), handled) << "the abort is silent";
}

TEST_F(DbCtrlsTest, TheLookupComboBoxStandsForTheKeyOfTheChosenRow)
{
    TDataSource ds;
    ds.setDataSet(&query);
    TDBLookupComboBox box;
    box.setListSource(&ds);
    // Neither name needs the case of the field: the grid test sees the same columns in capitals.
    box.setKeyField(QStringLiteral("id"));
    box.setListField(QStringLiteral("Nome"));
    EXPECT_FALSE(box.KeyValue().isValid());

    // The key is set while the query is closed and has no rows to match; it waits, and opening
    // selects the row.
    box.setKeyValue(2.0); // a float finds the integer key
    query.Open();
    ASSERT_EQ(3, box.count());
    EXPECT_EQ(QStringLiteral("dois"), box.currentText());
    EXPECT_EQ(2.0, box.KeyValue().toDouble());

    box.setKeyValue(0.0);
    EXPECT_EQ(-1, box.currentIndex()) << "no row holds 0: nothing shown";
    EXPECT_EQ(0.0, box.KeyValue().toDouble()) << "the key is kept";

    int clicks = 0;
    box.setOnClick([&](QObject*) { ++clicks; });
    // The click handler is already set here, so a count of 1 after the key press also shows that
    // setting the key from code is no click. Down moves from key 1 to key 2.
    box.setKeyValue(1);
    QTest::keyClick(&box, Qt::Key_Down); // the user picks the next row
    EXPECT_EQ(1, clicks);
    EXPECT_EQ(2, box.KeyValue().toInt());

    query.Close();
    EXPECT_EQ(0, box.count());
    EXPECT_EQ(2, box.KeyValue().toInt());
    query.Open();
    EXPECT_EQ(QStringLiteral("dois"), box.currentText()) << "reopening keeps the key";

    // An unknown list field leaves the list empty instead of raising.
    box.setListField(QStringLiteral("no_such_field"));
    EXPECT_EQ(0, box.count());
}

} // namespace

/*
 * Builds one ERP database with nine cities and one login for the whole suite, while each test gets
 * a fresh scripted UI in place of the real one. The helpers below drive a grid and its inputs as a
 * user would, through real clicks and keys.
 */
#include "LookupFixture.h"

#include <QLineEdit>

std::unique_ptr<ErpFixture> LookupTest::erp;
std::unique_ptr<bde::TDatabase> LookupTest::database;

void LookupTest::SetUpTestSuite()
{
    erp = std::make_unique<ErpFixture>();
    // Some names hold LIKE wildcards or a quote: as a pattern, '100%' matches both '100% Boi' and
    // '1000 Bois'.
    erp->sql(QStringLiteral("INSERT INTO qorva_fin.cidade VALUES (1, 'Campo Grande', 'MS'), (2, 'Campinas', 'SP'), (3, 'Cuiaba', 'MT'),"
                            " (4, 'Dourados', 'MS'), (5, 'Sorriso', 'MT'), (6, 'O''Brien', 'XX'), (7, '100% Boi', 'XX'),"
                            " (8, '1000 Bois', 'XX'), (9, 'Campo_Verde', 'MS');"));
    database = std::make_unique<bde::TDatabase>();
    database->setDatabaseName(QStringLiteral("Data_Base"));
    database->setDriverName(QStringLiteral("ORACLE"));
    database->Params() = erp->loginParams();
}

void LookupTest::TearDownTestSuite()
{
    // Goes first, since its login points into erp.
    database.reset();
    erp.reset();
}

void LookupTest::SetUp()
{
    modal.activate = false;
    auto recording = std::make_unique<vcl::TScriptedUi>();
    // Taken before the move empties recording; TearDown reads busyDepth through it before
    // replacing the services.
    ui = recording.get();
    vcl::setUiServices(std::move(recording));
    vcl::Application()->setOnException({});
}

void LookupTest::TearDown()
{
    modal.clear();
    EXPECT_EQ(0, ui->busyDepth) << "the hourglass was not restored";
    vcl::setUiServices(nullptr);
}

QString LookupTest::citySql()
{
    return QStringLiteral("select c.id_cidade \"Código\", c.descricao \"Nome\" from qorva_fin.cidade c\n"
                          "union select 0, '<Todos>' from dual\norder by 2");
}

QStringList LookupTest::column(dbctrls::TDBGrid* grid, int column)
{
    QStringList texts;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        texts << grid->cellText(r, column);
    return texts;
}

void LookupTest::clickTitle(dbctrls::TDBGrid* grid, int column)
{
    QHeaderView* header = grid->horizontalHeader();
    // Viewport position allows for scrolling: a section at 100, 80 wide, is clicked at x = 140.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void LookupTest::type(QWidget* w, const QString& text)
{
    // Only a line edit is emptied first; other widgets receive the keys on top of their present
    // content.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->clear();
    QTest::keyClicks(w, text);
}

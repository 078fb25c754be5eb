// The preview window, offscreen: generation per showing, the page field's keys, zoom, shortcuts.
#include "forms/U_Preview.h"
#include "../report/FileFaults.h"

#include "controls/NumEdit.h"
#include "report/Report.h"
#include "report/ViewerPanes.h"
#include "vcl/Application.h"
#include "vcl/Services.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace report;

namespace {

// A4 portrait pages, 40 rows each: taller than the window at page width, so the page area scrolls.
const char* kDesign = R"({
 "page": {"paper": "A4", "orientation": "portrait", "margins": 10},
 "font": {"family": "Arial", "size": 10},
 "bands": [
  {"type": "pageHeader", "height": 10, "elements": [{"type": "label", "caption": "Cabeçalho", "x": 0, "y": 0, "w": 100, "h": 5}]},
  {"type": "detail", "height": 6.5, "elements": [{"type": "dbText", "field": "LINHA", "x": 0, "y": 0, "w": 60, "h": 5}]},
  {"type": "pageFooter", "height": 6, "elements": [{"type": "systemVariable", "variable": "pageNo", "x": 150, "y": 0, "w": 40, "h": 5, "align": "right"}]}
 ]})";

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 5 * 40 - 3; ++i)
            ds.appendRow({QStringLiteral("linha %1").arg(i + 1)});
        pipeline.setDataSet(&ds);
        rep.setDesign(parseDesign(QByteArray(kDesign), QStringLiteral("preview")));
        rep.setDataPipeline(&pipeline);
        rep.setBeforePrint([this](QObject*) { ++generated; });
    }
    void TearDown() override
    {
        vcl::setModalHook(nullptr);
        setPrintDialogHook(nullptr);
    }

    // Shows the preview and runs `inside` within its modal loop once the report is generated. Returns
    // whether the window closed by itself (false: the test had to close it).
    bool runPreview(TF_Preview& f, const std::function<void()>& inside)
    {
        bool closedByTest = false;
        vcl::setModalHook([&](QWidget* w) {
            if (w != &f)
                return;
            EXPECT_TRUE(waitFor([&] { return f.ppViewer1->PageCount() == pagesMade && !rep.Generating() && QApplication::activeWindow() == &f; }));
            inside();
            if (f.isVisible()) {
                closedByTest = true;
                f.close();
            }
        });
        f.Execute(&rep);
        vcl::setModalHook(nullptr);
        return !closedByTest;
    }

    static void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w, k, m); }

    TMemoryDataset ds{{{QStringLiteral("LINHA"), TFieldType::ftString}}};
    TppDBPipeline pipeline;
    TppReport rep;
    int generated = 0;
    int pagesMade = 5; // what runPreview waits for
};

// Every zoom item shows whole in the shown window: the text field of the box, as the style lays it out,
// is as wide as the item's text, and the zoom panel holds the whole box.
TEST_F(PreviewTest, TheZoomBoxShowsItsLongestItemWhole)
{
    TF_Preview f;
    runPreview(f, [&] {
        QComboBox* box = f.AdrockComboBox1;
        ASSERT_EQ(box->count(), 9);
        const QFontMetrics fm(box->font());
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.rect = box->rect();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
        for (int i = 0; i < box->count(); ++i)
            EXPECT_GE(field.width(), fm.horizontalAdvance(box->itemText(i))) << box->itemText(i).toStdString();
        const QRect inPanel(box->mapTo(f.Panel3, QPoint(0, 0)), box->size());
        EXPECT_TRUE(f.Panel3->contentsRect().contains(inPanel)) << "the panel cuts the box";
        EXPECT_GE(box->width(), 124) << "never narrower than designed";
    });
}

TEST_F(PreviewTest, GeneratedOncePerShowingAndTheFieldFollowsThePage)
{
    TF_Preview f;
    runPreview(f, [&] {
        EXPECT_EQ(generated, 1);
        EXPECT_EQ(QApplication::focusWidget(), f.NumEdit1) << "the page field is first in tab order";
        EXPECT_EQ(f.L_Status->text(), QStringLiteral("Página 1 de 5"));
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Visualização"));
        EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
        // Leaving the page field and coming back does not generate again.
        f.AdrockComboBox1->setFocus();
        waitFor([&] { return QApplication::focusWidget() == f.AdrockComboBox1; });
        f.NumEdit1->setFocus();
        waitFor([&] { return QApplication::focusWidget() == f.NumEdit1; });
        EXPECT_EQ(generated, 1);
        f.SpeedButton6->click();
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 5);
        EXPECT_EQ(f.NumEdit1->Value(), 5);
        f.SpeedButton4->click();
        EXPECT_EQ(f.NumEdit1->Value(), 4);
        f.SpeedButton3->click();
        f.SpeedButton5->click();
        EXPECT_EQ(f.NumEdit1->Value(), 2);
        f.AdrockComboBox1->setCurrentIndex(8);
        emit f.AdrockComboBox1->activated(8);
    });
    // Shown again: generated again; the first zoom item shows without changing the viewer's zoom.
    runPreview(f, [&] {
        EXPECT_EQ(generated, 2);
        EXPECT_EQ(f.AdrockComboBox1->currentText(), QStringLiteral("Largura da Página"));
        EXPECT_EQ(f.ppViewer1->ZoomPercentage(), 150);
    });
}

TEST_F(PreviewTest, PageFieldKeys)
{
    TF_Preview f;
    runPreview(f, [&] {
        // The keys need a page taller than the page area: on the small offscreen screen the page gets the
        // window's whole width only with the side panes hidden (the choice is put back at the end).
        f.B_Paineis->click();
        auto* box = f.ppViewer1->ScrollBox();
        auto& v = box->VertScrollBar();
        waitFor([&] { return f.ppViewer1->width() > f.width() - 20; });
        const int bottom = v.Range() - box->ClientHeight();
        ASSERT_GT(bottom, 12 * v.Increment()) << "the page must scroll at page width";
        QWidget* field = f.NumEdit1;

        // Typing 3 and Enter shows page 3; the field shows 3.
        f.NumEdit1->selectAll();
        f.NumEdit1->typeText(QStringLiteral("3\r"));
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 3);
        EXPECT_EQ(f.NumEdit1->Value(), 3);

        // Page Down in the middle scrolls by ten increments; at the bottom it shows the next page's top.
        v.setPosition(10);
        key(field, Qt::Key_PageDown);
        EXPECT_EQ(v.Position(), 10 + 10 * v.Increment());
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 3);
        key(field, Qt::Key_End);
        EXPECT_EQ(v.Position(), bottom);
        key(field, Qt::Key_PageDown);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 4);
        EXPECT_EQ(v.Position(), 0);
        EXPECT_EQ(f.NumEdit1->Value(), 4);
        // Page Up at the top shows the previous page's bottom.
        key(field, Qt::Key_PageUp);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 3);
        EXPECT_EQ(v.Position(), bottom);
        key(field, Qt::Key_PageUp);
        EXPECT_EQ(v.Position(), bottom - 10 * v.Increment());
        key(field, Qt::Key_Up);
        EXPECT_EQ(v.Position(), bottom - 11 * v.Increment());
        key(field, Qt::Key_Down);
        EXPECT_EQ(v.Position(), bottom - 10 * v.Increment());

        // Ctrl+Home / Ctrl+End change page; Ctrl+Shift+Home only scrolls to the top of this page.
        key(field, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 5);
        key(field, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 1);
        f.ppViewer1->GotoPage(3);
        v.setPosition(200);
        key(field, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 3);
        EXPECT_EQ(v.Position(), 0);
        key(field, Qt::Key_Home);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 3);

        // Page Up on the first page's top stays there; Page Down on the last page's bottom too.
        key(field, Qt::Key_Home, Qt::ControlModifier);
        key(field, Qt::Key_PageUp);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 1);

        // Left and right scroll the horizontal bar when the page is wider than the window.
        f.ppViewer1->setZoomPercentage(150);
        auto& h = box->HorzScrollBar();
        ASSERT_GT(h.Range() - box->ClientWidth(), 2 * h.Increment());
        key(field, Qt::Key_Right);
        EXPECT_EQ(h.Position(), h.Increment());
        key(field, Qt::Key_Left);
        EXPECT_EQ(h.Position(), 0);

        // A page beyond the report shows its last page, and the field says which.
        f.NumEdit1->selectAll();
        f.NumEdit1->typeText(QStringLiteral("99\r"));
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 5);
        EXPECT_EQ(f.NumEdit1->Value(), 5);
        f.B_Paineis->click();
    });
}

TEST_F(PreviewTest, ZoomChoicesAndFocusBackInThePageField)
{
    TF_Preview f;
    runPreview(f, [&] {
        auto choose = [&](const QString& item) {
            f.AdrockComboBox1->setFocus();
            waitFor([&] { return QApplication::focusWidget() == f.AdrockComboBox1; });
            const int i = f.AdrockComboBox1->findText(item);
            ASSERT_GE(i, 0) << item.toStdString();
            f.AdrockComboBox1->setCurrentIndex(i);
            emit f.AdrockComboBox1->activated(i);
            EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == f.NumEdit1; })) << item.toStdString();
        };
        EXPECT_EQ(f.AdrockComboBox1->count(), 9);
        choose(QStringLiteral("Tamanho Normal"));
        const double normal = f.ppViewer1->ScrollBox()->scale();
        EXPECT_EQ(f.ppViewer1->ZoomPercentage(), 100);
        choose(QStringLiteral("50%"));
        EXPECT_EQ(f.ppViewer1->ZoomPercentage(), 50);
        EXPECT_NEAR(f.ppViewer1->ScrollBox()->scale(), normal / 2, 1e-9);
        choose(QStringLiteral("100%"));
        EXPECT_EQ(f.ppViewer1->ScrollBox()->scale(), normal);
        choose(QStringLiteral("Página Inteira"));
        EXPECT_EQ(f.ppViewer1->ZoomSetting(), TppViewer::zsWholePage);
        EXPECT_LE(f.ppViewer1->ScrollBox()->VertScrollBar().Range(), f.ppViewer1->ScrollBox()->ClientHeight() + 1);
        // The whole page in view is at its top and its bottom at once: Page Down and Page Up turn pages.
        key(f.NumEdit1, Qt::Key_PageDown);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 2);
        key(f.NumEdit1, Qt::Key_PageUp);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 1);
        choose(QStringLiteral("Largura da Página"));
        EXPECT_EQ(f.ppViewer1->ZoomSetting(), TppViewer::zsPageWidth);
        EXPECT_EQ(generated, 1) << "focus back in the page field does not generate again";
    });
}

TEST_F(PreviewTest, ShortcutsWorkAnywhereInTheWindow)
{
    int dialogs = 0;
    setPrintDialogHook([&](QPrinter&) {
        ++dialogs;
        return false;
    });
    TF_Preview f;
    int imprimeClicks = 0;
    QObject::connect(f.B_Imprime, &QToolButton::clicked, [&] { ++imprimeClicks; });
    const bool closedItself = runPreview(f, [&] {
        key(f.NumEdit1, Qt::Key_P, Qt::ControlModifier);
        EXPECT_EQ(imprimeClicks, 1) << "Ctrl+P clicks B_Imprime";
        EXPECT_EQ(dialogs, 1) << "which prints: the printer dialog comes first";
        key(f.NumEdit1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == f.AdrockComboBox1; })) << "Ctrl+Z: zoom";
        key(f.AdrockComboBox1, Qt::Key_G, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == f.NumEdit1; })) << "Ctrl+G: page field";
        EXPECT_EQ(f.PopupMenu1->actions().size(), 6);
        f.AdrockComboBox1->setFocus();
        waitFor([&] { return QApplication::focusWidget() == f.AdrockComboBox1; });
        key(f.AdrockComboBox1, Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !f.isVisible(); })) << "Esc closes from the zoom list too";
    });
    EXPECT_TRUE(closedItself);
    EXPECT_EQ(generated, 1);

    // Esc from the page field as well.
    EXPECT_TRUE(runPreview(f, [&] { key(f.NumEdit1, Qt::Key_Escape); }));
}

// Printing the previewed pages to a file ("print to file" in the printer dialog) when the disk fills up:
// the failure reaches the application's error handling instead of passing for a printed report, and the
// file the user had is still there, whole; the preview stays open.
TEST_F(PreviewTest, PrintingToAFileOnAFullDiskReportsTheErrorAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("relatório impresso.pdf"));
    const QByteArray old = QByteArray("%PDF-1.4 printed last week\n") + QByteArray(4000, 'p');
    filefaults::writeContents(target, old);
    setPrintDialogHook([&](QPrinter& p) {
        p.setOutputFileName(target);
        return true;
    });
    QStringList errors;
    vcl::Application()->setOnException([&](QObject*, const std::exception& e) { errors << sys::exceptionMessage(e); });
    TF_Preview f;
    runPreview(f, [&] {
        {
            filefaults::FileSizeLimit fullDisk(2048);
            ASSERT_TRUE(fullDisk.active());
            f.B_Imprime->click();
        }
        EXPECT_TRUE(f.isVisible());
    });
    vcl::Application()->setOnException(nullptr);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(target)) << errors[0].toStdString();
    EXPECT_TRUE(filefaults::unchanged(target, old));
    EXPECT_EQ(filefaults::entries(dir.path()), QStringList{QStringLiteral("relatório impresso.pdf")});
}

TEST_F(PreviewTest, ClosingWhileTheReportIsGeneratedStopsIt)
{
    for (int i = 0; i < 4000; ++i)
        ds.appendRow({QStringLiteral("mais %1").arg(i)});
    TF_Preview f;
    int rows = 0;
    rep.Band(TBandKind::Detail)->setBeforePrint([&](QObject*) {
        if (++rows == 300)
            f.B_Sair->click();
    });
    vcl::setModalHook(nullptr);
    f.Execute(&rep); // returns once the window has closed
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(rep.Generating());
    ASSERT_TRUE(f.ppViewer1->Document());
    EXPECT_FALSE(f.ppViewer1->Document()->complete);
    EXPECT_LT(rows, 400) << "generation stops soon after the window closes";
}

TEST_F(PreviewTest, OutlineAndThumbnailsShowBesideThePagesAndTheirButtonIsRememberedForTheSession)
{
    TF_Preview f;
    runPreview(f, [&] {
        ASSERT_EQ(f.findChild<report::TppOutlineView*>(QStringLiteral("Outline")), f.Outline);
        ASSERT_EQ(f.findChild<report::TppThumbnailView*>(QStringLiteral("Thumbnails")), f.Thumbnails);
        EXPECT_TRUE(f.Outline->isVisible());
        EXPECT_TRUE(f.Thumbnails->isVisible());
        EXPECT_TRUE(f.ppViewer1->isVisible());
        EXPECT_EQ(f.EdtFindText->text(), QStringLiteral("<FindText>"));
        ASSERT_EQ(f.Outline->topLevelItemCount(), 5) << "a node per page (this design has no groups)";
        EXPECT_EQ(f.Outline->topLevelItem(3)->text(0), QStringLiteral("Página 4"));

        // The outline and a thumbnail go to their page; the page field follows.
        QTreeWidgetItem* item = f.Outline->topLevelItem(3);
        QTest::mouseClick(f.Outline->viewport(), Qt::LeftButton, {}, f.Outline->visualItemRect(item).center());
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 4);
        EXPECT_EQ(f.NumEdit1->Value(), 4);
        EXPECT_EQ(f.Thumbnails->currentIndex().row(), 3) << "the page shown is marked in the strip";
        const QModelIndex second = f.Thumbnails->model()->index(1, 0);
        f.Thumbnails->scrollTo(second);
        QTest::mouseClick(f.Thumbnails->viewport(), Qt::LeftButton, {}, f.Thumbnails->visualRect(second).center());
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 2);
        EXPECT_EQ(f.NumEdit1->Value(), 2);

        // The toolbar button hides the panes; the pages take the room.
        const int wide = f.ppViewer1->width();
        f.B_Paineis->click();
        EXPECT_FALSE(f.Outline->isVisible());
        EXPECT_FALSE(f.Thumbnails->isVisible());
        EXPECT_TRUE(waitFor([&] { return f.ppViewer1->width() > wide; }));
    });
    // Another preview window of the session starts as the user left the last one.
    TF_Preview g;
    runPreview(g, [&] {
        EXPECT_FALSE(g.B_Paineis->isChecked());
        EXPECT_FALSE(g.Outline->isVisible());
        g.B_Paineis->click();
        EXPECT_TRUE(g.Outline->isVisible());
        EXPECT_TRUE(g.Thumbnails->isVisible());
    });
    TF_Preview h;
    runPreview(h, [&] { EXPECT_TRUE(h.Outline->isVisible()); });
    EXPECT_EQ(generated, 3);
}

TEST_F(PreviewTest, SearchFieldGoesToNextAndPreviousMatchWithEnterAndF3)
{
    // "linha 12" is on rows 12 and 120..129: pages 1, 3 and 4 (40 rows a page).
    std::vector<int> pages;
    for (int row = 1; row <= ds.RecordCount(); ++row)
        if (QStringLiteral("linha %1").arg(row).contains(QStringLiteral("linha 12")))
            pages.push_back((row - 1) / 40 + 1);
    ASSERT_EQ(pages.size(), 11u);
    TF_Preview f;
    runPreview(f, [&] {
        auto expectAt = [&](int index) {
            EXPECT_EQ(f.ppViewer1->FoundIndex(), index);
            EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), pages[size_t(index)]);
            EXPECT_EQ(f.NumEdit1->Value(), pages[size_t(index)]);
            EXPECT_EQ(f.L_Status->text(), QStringLiteral("Página %1 de 5 - ocorrência %2 de 11").arg(pages[size_t(index)]).arg(index + 1));
            const auto onPage = std::count(pages.begin(), pages.end(), pages[size_t(index)]);
            EXPECT_EQ(long(f.ppViewer1->ScrollBox()->highlights().size()), long(onPage)) << "every match of the page is marked";
        };
        f.ppViewer1->GotoPage(2);
        f.EdtFindText->setFocus();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f.EdtFindText; }));
        QTest::keyClicks(f.EdtFindText, QStringLiteral("LÍNHA  12")); // replaces the default text; case, accents, blanks
        EXPECT_EQ(f.EdtFindText->text(), QStringLiteral("LÍNHA  12"));
        key(f.EdtFindText, Qt::Key_Return);
        expectAt(1); // from the page shown on
        key(f.EdtFindText, Qt::Key_F3);
        expectAt(2);
        key(f.EdtFindText, Qt::Key_F3, Qt::ShiftModifier);
        expectAt(1);
        key(f.EdtFindText, Qt::Key_F3, Qt::ShiftModifier);
        expectAt(0);
        key(f.EdtFindText, Qt::Key_F3, Qt::ShiftModifier);
        expectAt(10); // wraps to the last
        key(f.EdtFindText, Qt::Key_Enter);
        expectAt(0); // and forward past it to the first
        EXPECT_EQ(QApplication::focusWidget(), f.EdtFindText);

        f.EdtFindText->selectAll();
        QTest::keyClicks(f.EdtFindText, QStringLiteral("linha 999"));
        key(f.EdtFindText, Qt::Key_Return);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 1);
        EXPECT_EQ(f.L_Status->text(), QStringLiteral("Página 1 de 5 - texto não encontrado"));
        EXPECT_EQ(generated, 1);
    });
}

TEST_F(PreviewTest, FirstPageShowsWhileTheRestIsGeneratedAndPrintingWaitsForTheWholeReport)
{
    for (int i = 0; i < 4000; ++i)
        ds.appendRow({QStringLiteral("mais %1").arg(i)});
    pagesMade = (5 * 40 - 3 + 4000 + 39) / 40;
    QTemporaryDir dir;
    const QString printed = dir.filePath(QStringLiteral("impresso.pdf"));
    int dialogs = 0, pagesAtDialog = -1;
    TF_Preview f;
    setPrintDialogHook([&](QPrinter& p) {
        ++dialogs;
        pagesAtDialog = f.ppViewer1->PageCount();
        p.setOutputFileName(printed);
        return true;
    });
    int rows = 0;
    QStringList during;
    int pageDuring = 0, fieldDuring = 0;
    rep.Band(TBandKind::Detail)->setBeforePrint([&](QObject*) {
        if (++rows == 1000) {
            // About page 25 of 105: the first page is up, the count grows, the user pages and prints.
            QCoreApplication::processEvents();
            during << f.L_Status->text();
            f.SpeedButton5->click();
            pageDuring = f.ppViewer1->AbsolutePageNo();
            fieldDuring = int(f.NumEdit1->Value());
            f.B_Imprime->click();
            EXPECT_EQ(dialogs, 0) << "printing waits for the last page";
        }
        if (rows == 2000)
            during << f.L_Status->text();
    });
    // Not runPreview: its hook would wait for the report inside the generation's own turns of the loop.
    vcl::setModalHook(nullptr);
    QTimer check;
    bool checked = false;
    int idle = 0;
    QObject::connect(&check, &QTimer::timeout, &f, [&] {
        if (checked || rep.Generating())
            return;
        if (dialogs == 0 || !QFileInfo::exists(printed)) {
            if (++idle == 200) { // ten seconds after the last page, still nothing printed
                ADD_FAILURE() << "the print asked during generation never came";
                f.close();
            }
            return;
        }
        checked = true;
        const int count = f.ppViewer1->PageCount();
        EXPECT_EQ(count, (5 * 40 - 3 + 4000 + 39) / 40);
        ASSERT_EQ(during.size(), 2);
        static const QRegularExpression growing(QStringLiteral("^Página 1 de (\\d+)\\.\\.\\.$"));
        const auto m1 = growing.match(during[0]);
        const auto m2 = QRegularExpression(QStringLiteral("^Página 2 de (\\d+)\\.\\.\\.$")).match(during[1]);
        ASSERT_TRUE(m1.hasMatch()) << during[0].toStdString();
        ASSERT_TRUE(m2.hasMatch()) << during[1].toStdString();
        EXPECT_GE(m1.captured(1).toInt(), 20);
        EXPECT_LT(m1.captured(1).toInt(), m2.captured(1).toInt());
        EXPECT_LT(m2.captured(1).toInt(), count);
        EXPECT_EQ(pageDuring, 2);
        EXPECT_EQ(fieldDuring, 2);
        EXPECT_EQ(f.ppViewer1->AbsolutePageNo(), 2) << "the page the user went to stays";
        EXPECT_EQ(f.L_Status->text(), QStringLiteral("Página 2 de %1").arg(count));
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(pagesAtDialog, count);
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {printed});
        info.waitForFinished(30000);
        EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(count))));
        f.close();
    });
    check.start(50);
    f.Execute(&rep); // returns once the checks have closed the window
    EXPECT_TRUE(checked);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto& fs = vcl::FormatSettings();
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Shows a report in a maximized modal window with page buttons, zoom, text search, side panes and
 * printing. Execute gives the report to the viewer; showing the window queues a focus change to
 * the page field, and entering that field generates the report, once per showing. From then on
 * commands go to the viewer, and its page-change and status callbacks write the page number and
 * status text back into the window. The page field is therefore both the page selector and the
 * keyboard control for scrolling, which is why the focus returns to it after a zoom choice.
 */
#include "U_Preview.h"

#include "ui_U_Preview.h"

#include "controls/NumEdit.h"
#include "sysutils/SysUtils.h"

#include "report/ViewerPanes.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {
// Whether the side panes show: the user's last choice, for the rest of the session.
bool panesShown = true;
} // namespace

// The order matters: setupUi creates the widgets before their pointers are copied, and bindLayout
// runs last because it uses those pointers and PopupMenu1 and filters the child widgets that exist
// by then.
TF_Preview::TF_Preview(QWidget* AOwner) : vcl::TForm(AOwner), ui(std::make_unique<Ui::F_Preview>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("F_Preview"));

    ppViewer1 = ui->ppViewer1;
    Panel1 = ui->Panel1;
    Label1 = ui->Label1;
    L_Status = ui->L_Status;
    ToolBar1 = ui->ToolBar1;
    B_Imprime = ui->B_Imprime;
    ToolButton7 = ui->ToolButton7;
    B_Sair = ui->B_Sair;
    Panel4 = ui->Panel4;
    Panel2 = ui->Panel2;
    SpeedButton3 = ui->SpeedButton3;
    SpeedButton4 = ui->SpeedButton4;
    SpeedButton5 = ui->SpeedButton5;
    SpeedButton6 = ui->SpeedButton6;
    NumEdit1 = ui->NumEdit1;
    Label2 = ui->Label2;
    Panel3 = ui->Panel3;
    Label3 = ui->Label3;
    Imprime1 = ui->Imprime1;
    N1 = ui->N1;
    Irparapgina1 = ui->Irparapgina1;
    Zoom1 = ui->Zoom1;
    N3 = ui->N3;
    Sair1 = ui->Sair1;
    AdrockComboBox1 = ui->AdrockComboBox1;
    Panel5 = ui->Panel5;
    Label4 = ui->Label4;
    EdtFindText = ui->EdtFindText;
    B_Paineis = ui->B_Paineis;
    SplitterPanes = ui->SplitterPanes;
    SidePanes = ui->SidePanes;
    Outline = ui->Outline;
    Thumbnails = ui->Thumbnails;

    // The context menu is built from the layout's actions; its separators are the "-" items.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1->setSeparator(true);
    N3->setSeparator(true);
    PopupMenu1->addActions({Imprime1, N1, Irparapgina1, Zoom1, N3, Sair1});
    // Being the window's context menu, its shortcuts work anywhere in the window.
    for (QAction* a : PopupMenu1->actions())
        a->setShortcutContext(Qt::WindowShortcut);
    // An action's shortcut is matched through the widgets the action belongs to. The popup menu is
    // usually hidden, so the window itself holds the actions as well.
    addActions(PopupMenu1->actions());

    // The viewer's look: dead space around the page, page width to start with.
    ppViewer1->setBackgroundColor(palette().color(QPalette::Dark));
    ppViewer1->setPageColor(palette().color(QPalette::Base));
    ppViewer1->setDeadSpace(30);
    ppViewer1->setZoomPercentage(100);
    ppViewer1->setZoomSetting(report::TppViewer::zsPageWidth);
    Label1->lower(); // under the page area, as designed

    Outline->setViewer(ppViewer1);
    Thumbnails->setViewer(ppViewer1);
    // With stretch factors 0 and 1, the first pane keeps its width when the window grows and the
    // second takes the extra space.
    SplitterPanes->setStretchFactor(0, 0);
    SplitterPanes->setStretchFactor(1, 1);
    SplitterPanes->setSizes({160, 820});
    SidePanes->setSizes({300, 400});
    // setChecked does not emit clicked, so B_PaineisClick does not run from here and the panes'
    // visibility has to be set separately.
    B_Paineis->setChecked(panesShown);
    SidePanes->setVisible(panesShown);

    const QStyle* st = style();
    B_Sair->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
    B_Imprime->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), st->standardIcon(QStyle::SP_FileDialogDetailedView)));
    SpeedButton3->setIcon(st->standardIcon(QStyle::SP_MediaSkipBackward));
    SpeedButton4->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
    SpeedButton5->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
    SpeedButton6->setIcon(st->standardIcon(QStyle::SP_MediaSkipForward));
    B_Paineis->setIcon(st->standardIcon(QStyle::SP_FileDialogListView));

    bindLayout();
}

// The report belongs to the caller of Execute, so it is detached and not deleted. This must happen
// in the destructor's body, while the viewer still exists: child widgets are destroyed later, by
// the base class.
TF_Preview::~TF_Preview()
{
    if (ppViewer1)
        ppViewer1->setReport(nullptr);
}

// Connects the widgets to the handler methods. Buttons, menu actions and the zoom list go through
// the application's dispatch, with the widget or action as sender, so a new command should be
// bound through the same helpers and not straight to its handler.
void TF_Preview::bindLayout()
{
    auto* app = vcl::Application();
    auto click = [this, app](QToolButton* button, void (TF_Preview::*handler)(QObject*)) {
        connect(button, &QToolButton::clicked, this, [this, app, button, handler] { app->dispatch(button, [&] { (this->*handler)(button); }); });
    };
    click(SpeedButton3, &TF_Preview::SpeedButton3Click);
    click(SpeedButton4, &TF_Preview::SpeedButton4Click);
    click(SpeedButton5, &TF_Preview::SpeedButton5Click);
    click(SpeedButton6, &TF_Preview::SpeedButton6Click);
    click(B_Imprime, &TF_Preview::B_ImprimeClick);
    click(B_Sair, &TF_Preview::B_SairClick);
    click(B_Paineis, &TF_Preview::B_PaineisClick);
    auto menu = [this, app](QAction* action, void (TF_Preview::*handler)(QObject*)) {
        connect(action, &QAction::triggered, this, [this, app, action, handler] { app->dispatch(action, [&] { (this->*handler)(action); }); });
    };
    menu(Imprime1, &TF_Preview::Imprime1Click);
    menu(Irparapgina1, &TF_Preview::Irparapgina1Click);
    menu(Zoom1, &TF_Preview::Zoom1Click);
    menu(Sair1, &TF_Preview::Sair1Click);
    // The activated signal comes from a user's choice, even of the item already selected, so
    // choosing a fit again applies it again.
    connect(AdrockComboBox1, &QComboBox::activated, this, [this, app] { app->dispatch(AdrockComboBox1, [&] { AdrockComboBox1Change(AdrockComboBox1); }); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    // The page field and the viewer run their handlers through the application's dispatch themselves.
    NumEdit1->setOnEnter([this](QObject* s) { NumEdit1Enter(s); });
    NumEdit1->setOnExit([this](QObject* s) { NumEdit1Exit(s); });
    NumEdit1->setOnKeyDown([this](QObject* s, int& key, vcl::TShiftState shift) { NumEdit1KeyDown(s, key, shift); });
    ppViewer1->setOnPageChange([this](QObject* s) { ppViewer1PageChange(s); });
    ppViewer1->setOnStatusChange([this](QObject* s) { ppViewer1StatusChange(s); });

    // An edit box claims keys such as Ctrl+Z for itself; the window's shortcuts come first here.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

// Sees the events of the window's child widgets before they do. Returning true stops an event
// here; whatever is not consumed goes on to the base class. A widget created after bindLayout is
// not covered unless the filter is installed on it too.
bool TF_Preview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EdtFindText) {
        if (event->type() == QEvent::FocusIn) {
            EdtFindText->selectAll(); // typing replaces the text looked for last (or the default)
        } else if (event->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            int key = ke->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F3) {
                vcl::Application()->dispatch(EdtFindText, [&] { EdtFindTextKeyDown(EdtFindText, key, ke->modifiers()); });
                // Consumed, so that Enter in the search box is not also handled by the box or
                // passed on to the window as a dialog key.
                return true;
            }
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(ke->keyCombination());
        for (QAction* a : PopupMenu1->actions())
            if (!a->shortcut().isEmpty() && a->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                // An accepted ShortcutOverride tells Qt that the focused widget wants the key as
                // ordinary input. Ignoring the event, and keeping it from the widget that might
                // accept it, leaves the key to the menu action.
                event->ignore();
                return true; // not overridden: the shortcut fires
            }
    }
    return vcl::TForm::eventFilter(watched, event);
}

void TF_Preview::hideEvent(QHideEvent* event)
{
    // The page field must be entered afresh when the window is shown again, so that the report is
    // generated again: take the focus off it while it still has it.
    if (NumEdit1->hasFocus())
        NumEdit1->clearFocus();
    vcl::TForm::hideEvent(event);
}

// The report must be set before ShowModal, because NumEdit1Enter asks the viewer for it during the
// modal loop. TF_Print_Form5::Preview releases the window once this returns.
void TF_Preview::Execute(report::TppReport* Report)
{
    ppViewer1->setReport(Report);
    setWindowState(windowState() | Qt::WindowMaximized);
    ShowModal();
}

void TF_Preview::FormShow(QObject*)
{
    // Reset at each showing, so that a window shown again generates its report anew.
    Executed = false;
    AdrockComboBox1->setCurrentIndex(0); // shown only: the zoom handler runs on a user's choice
    // The page field takes the focus (and so generates the report) once the window's modal loop runs:
    // generating while the window is still being shown would leave a close during generation with no
    // loop to end.
    QTimer::singleShot(0, this, [this] {
        // The window may have been closed before the queued call ran; generating a report would
        // then serve nobody.
        if (!isVisible())
            return;
        activateWindow(); // a modal window takes the keyboard, whatever the window manager decides
        NumEdit1->setFocus(Qt::TabFocusReason);
    });
}

// The page buttons leave the page field alone: the viewer's page change updates it.
void TF_Preview::SpeedButton3Click(QObject*) { ppViewer1->FirstPage(); }
void TF_Preview::SpeedButton4Click(QObject*) { ppViewer1->PriorPage(); }
void TF_Preview::SpeedButton5Click(QObject*) { ppViewer1->NextPage(); }
void TF_Preview::SpeedButton6Click(QObject*) { ppViewer1->LastPage(); }
void TF_Preview::B_ImprimeClick(QObject*) { ppViewer1->Print(); }
void TF_Preview::B_SairClick(QObject*) { Close(); }
// The menu items press the matching buttons, so a disabled button also disables its menu command:
// click() does nothing on it.
void TF_Preview::Imprime1Click(QObject*) { B_Imprime->click(); }
void TF_Preview::Sair1Click(QObject*) { B_Sair->click(); }
void TF_Preview::Irparapgina1Click(QObject*) { NumEdit1->setFocus(Qt::OtherFocusReason); }
void TF_Preview::Zoom1Click(QObject*) { AdrockComboBox1->setFocus(Qt::OtherFocusReason); }

// Generates the report on the first entry of a showing. Later entries, such as those from the menu
// or after a zoom choice, find Executed set and do nothing. The flag is set after PrintToDevices
// returns, so if that throws, the next entry tries again.
void TF_Preview::NumEdit1Enter(QObject*)
{
    if (!Executed) {
        if (report::TppReport* r = ppViewer1->Report())
            r->PrintToDevices();
        Executed = true;
    }
}

// Goes to the page typed, both when the field is left and on Enter. The value passes through text
// to an int: 3 gives "3" and page 3, while a value with a fraction or beyond the range of int
// fails the conversion and throws. Whether the page exists is not checked here.
void TF_Preview::NumEdit1Exit(QObject*)
{
    // The field has no decimals: its shortest text is a whole number.
    const QString text = sys::FloatToStr(double(NumEdit1->Value()), vcl::FormatSettings());
    bool ok = false;
    const int page = text.toInt(&ok);
    if (!ok)
        throw sys::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    ppViewer1->GotoPage(page);
}

// Lets the keyboard scroll and turn pages while the focus stays in the page field. With a range of
// 1200 and a client height of 700, bottom is 500; if the increment is 8, Down moves by 8 and
// PageDown by 80. When the page fits, bottom is 0 and either page key turns the page at once.
void TF_Preview::NumEdit1KeyDown(QObject* Sender, int& Key, vcl::TShiftState Shift)
{
    report::TppScrollBox* box = ppViewer1->ScrollBox();
    report::TControlScrollBar& vert = box->VertScrollBar();
    report::TControlScrollBar& horz = box->HorzScrollBar();
    // When the whole page fits, its top is also its bottom.
    const int bottom = std::max(0, vert.Range() - box->ClientHeight());
    // The keypad flag is masked out so that Ctrl+Home on the numeric keypad counts too.
    // Ctrl+Shift+Home does not count and goes to the top of the current page.
    const bool exactlyCtrl = (Shift & ~Qt::KeypadModifier) == Qt::ControlModifier;
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        NumEdit1Exit(Sender);
        break;
    case Qt::Key_PageUp:
        if (vert.Position() == 0) {
            ppViewer1->PriorPage();
            // Lands at the foot of the previous page, so reading backwards continues without a
            // gap. The position is computed afresh because bottom was measured before the page
            // changed and the range may differ now.
            vert.setPosition(std::max(0, vert.Range() - box->ClientHeight()));
        } else {
            vert.setPosition(vert.Position() - 10 * vert.Increment());
        }
        break;
    case Qt::Key_PageDown:
        // The page turns on exact equality with the bottom, so a partial last step has to end
        // exactly there before the next PageDown can turn the page.
        if (vert.Position() == bottom) {
            ppViewer1->NextPage();
            vert.setPosition(0);
        } else {
            vert.setPosition(vert.Position() + 10 * vert.Increment());
        }
        break;
    case Qt::Key_Home:
        if (exactlyCtrl)
            ppViewer1->FirstPage();
        else
            vert.setPosition(0);
        break;
    case Qt::Key_End:
        if (exactlyCtrl)
            ppViewer1->LastPage();
        else
            vert.setPosition(bottom);
        break;
    case Qt::Key_Up:
        vert.setPosition(vert.Position() - vert.Increment());
        break;
    case Qt::Key_Down:
        vert.setPosition(vert.Position() + vert.Increment());
        break;
    case Qt::Key_Left:
        horz.setPosition(horz.Position() - horz.Increment());
        break;
    case Qt::Key_Right:
        horz.setPosition(horz.Position() + horz.Increment());
        break;
    default:
        break;
    }
}

// Keeps the field in step with the viewer. Without this, leaving the field after PageDown had
// turned the page would jump back to the old number.
void TF_Preview::ppViewer1PageChange(QObject*) { NumEdit1->setValue(ppViewer1->AbsolutePageNo()); }

void TF_Preview::ppViewer1StatusChange(QObject*) { L_Status->setText(ppViewer1->Status()); }

void TF_Preview::B_PaineisClick(QObject*)
{
    // The button has already toggled when clicked arrives, so isChecked gives the new state.
    // Storing it in the file's variable makes the next preview window open the same way.
    panesShown = B_Paineis->isChecked();
    SidePanes->setVisible(panesShown);
}

void TF_Preview::EdtFindTextKeyDown(QObject*, int& Key, vcl::TShiftState Shift)
{
    // Shift reverses the search for F3 alone; Enter searches forward with or without it.
    const bool back = Key == Qt::Key_F3 && (Shift & Qt::ShiftModifier);
    ppViewer1->FindText(EdtFindText->text(), !back);
}

// Finds the chosen item by its visible text, so the texts in the layout and in this table must
// agree. A text without a match leaves the zoom as it is.
void TF_Preview::AdrockComboBox1Change(QObject*)
{
    const QString t = AdrockComboBox1->currentText();
    struct Zoom {
        const char* item;
        int percentage; // 0: a fit setting
        report::TppViewer::TppZoomSettingType setting;
    };
    static const Zoom zooms[] = {
        {"Largura da Página", 0, report::TppViewer::zsPageWidth},
        {"Página Inteira", 0, report::TppViewer::zsWholePage},
        {"Tamanho Normal", 100, report::TppViewer::zsPercentage},
        {"10%", 10, report::TppViewer::zsPercentage},
        {"25%", 25, report::TppViewer::zsPercentage},
        {"50%", 50, report::TppViewer::zsPercentage},
        {"75%", 75, report::TppViewer::zsPercentage},
        {"100%", 100, report::TppViewer::zsPercentage},
        {"150%", 150, report::TppViewer::zsPercentage},
    };
    for (const Zoom& z : zooms)
        if (t == QString::fromUtf8(z.item)) {
            // "75%" has the percentage 75 and sets that; "Página Inteira" has 0 and passes on its
            // fit setting instead.
            if (z.percentage > 0)
                ppViewer1->setZoomPercentage(z.percentage);
            else
                ppViewer1->setZoomSetting(z.setting);
            break;
        }
    // Gives the scrolling keys back to the page field, whether or not an item matched.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

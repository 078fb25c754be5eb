// TF_Preview: the module's report preview. A maximised modal window around the report engine's page
// viewer, with a toolbar to close, print, page through and zoom, a status line, and keyboard and
// context-menu shortcuts. Report windows hand it a report through Execute.
#pragma once

#include "report/Report.h"
#include "report/Viewer.h"
#include "vcl/Events.h"
#include "vcl/Form.h"

#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class TNumEdit;
namespace report {
class TppOutlineView;
class TppThumbnailView;
} // namespace report

namespace Ui {
class F_Preview;
}

class TF_Preview : public vcl::TForm {
    Q_OBJECT
public:
    explicit TF_Preview(QWidget* AOwner = nullptr);
    ~TF_Preview() override;

    // Shows Report in the viewer and the window modally (maximised); returns when the window closes.
    // The caller creates the window before and releases it after.
    void Execute(report::TppReport* Report);

    // Components, in declaration order.
    report::TppViewer* ppViewer1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* L_Status = nullptr;
    QFrame* ToolBar1 = nullptr;
    QToolButton* B_Imprime = nullptr;
    QFrame* ToolButton7 = nullptr;
    QToolButton* B_Sair = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    TNumEdit* NumEdit1 = nullptr;
    QLabel* Label2 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Label3 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Imprime1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Irparapgina1 = nullptr;
    QAction* Zoom1 = nullptr;
    QAction* N3 = nullptr;
    QAction* Sair1 = nullptr;
    QComboBox* AdrockComboBox1 = nullptr;
    // Beside those: text search, the side panes (outline and thumbnails) and the button that shows them.
    QFrame* Panel5 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* EdtFindText = nullptr;
    QToolButton* B_Paineis = nullptr;
    QSplitter* SplitterPanes = nullptr;
    QSplitter* SidePanes = nullptr;
    report::TppOutlineView* Outline = nullptr;
    report::TppThumbnailView* Thumbnails = nullptr;

    // Event handlers, bound by the layout.
    void FormShow(QObject* Sender) override;
    void SpeedButton3Click(QObject* Sender);
    void SpeedButton4Click(QObject* Sender);
    void SpeedButton5Click(QObject* Sender);
    void SpeedButton6Click(QObject* Sender);
    void B_ImprimeClick(QObject* Sender);
    void B_SairClick(QObject* Sender);
    void Imprime1Click(QObject* Sender);
    void Sair1Click(QObject* Sender);
    void Irparapgina1Click(QObject* Sender);
    void Zoom1Click(QObject* Sender);
    void NumEdit1Enter(QObject* Sender);
    void NumEdit1Exit(QObject* Sender);
    void NumEdit1KeyDown(QObject* Sender, int& Key, vcl::TShiftState Shift);
    void ppViewer1PageChange(QObject* Sender);
    void ppViewer1StatusChange(QObject* Sender);
    void AdrockComboBox1Change(QObject* Sender);
    void B_PaineisClick(QObject* Sender);
    // Enter and F3 go to the next occurrence of the field's text, Shift+F3 to the previous one.
    void EdtFindTextKeyDown(QObject* Sender, int& Key, vcl::TShiftState Shift);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void bindLayout();

    std::unique_ptr<Ui::F_Preview> ui;
    bool Executed = false;
};

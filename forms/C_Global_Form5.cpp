#include "C_Global_Form5.h"
#include "ui_C_Global_Form5.h"

#include "vcl/Buttons.h"

#include <QHBoxLayout>
#include <QLayout>

TF_Global_Form5::TF_Global_Form5(QWidget* parent) : vcl::TForm(parent), ui_(std::make_unique<Ui::F_Global_Form5>())
{
    ui_->setupUi(this);
    Panel_ToolBar = ui_->Panel_ToolBar;
    Panel_TopToolBar = ui_->Panel_TopToolBar;
    ToolBar1 = ui_->ToolBar1;
    Bevel_Panel = ui_->Bevel_Panel;
    Panel_Separator_1 = ui_->Panel_Separator_1;
    Body = ui_->Body;
    // Fixed single border, centred on the screen (a dialog without a parent is centred when shown).
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(398, 210);
    // The window's font colour is white; the toolbar strip is white too, so only derived windows that
    // set their own colour show text.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
}

TF_Global_Form5::~TF_Global_Form5() = default;

void TF_Global_Form5::adoptToolBarItems(QWidget* holder)
{
    auto* bar = static_cast<QHBoxLayout*>(ToolBar1->layout());
    int at = bar->count() - 1; // before the closing spacer
    QList<QWidget*> items;
    if (QLayout* l = holder->layout())
        for (int i = 0; i < l->count(); ++i)
            if (QWidget* w = l->itemAt(i)->widget())
                items << w;
    for (QWidget* w : items) {
        if (auto* button = qobject_cast<vcl::TSpeedButton*>(w)) {
            button->setFixedSize(65, 26);
            button->setStyleSheet(QStringLiteral("QToolButton { color: navy; font: bold 8pt \"MS Sans Serif\"; }"));
        }
        w->setParent(ToolBar1);
        bar->insertWidget(at++, w, 0, Qt::AlignVCenter);
    }
    delete holder;
}

// The root of the ordinary (non-report) windows: the white toolbar strip across the top. Derived windows
// add their toolbar buttons from their own layouts and put their controls into Body.
#pragma once

#include "vcl/Form.h"

#include <memory>

namespace Ui {
class F_Global_Form5;
}
class QFrame;
class QWidget;

class TF_Global_Form5 : public vcl::TForm {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);
    ~TF_Global_Form5() override;

    // Components, in declaration order.
    QFrame* Panel_ToolBar;
    QFrame* Panel_TopToolBar;
    QFrame* ToolBar1;
    QFrame* Bevel_Panel;
    QFrame* Panel_Separator_1;
    // The area under the toolbar strip.
    QWidget* Body;

protected:
    // Moves the widgets that a derived layout put into `holder` (in the order of its layout) to the right
    // end of ToolBar1, then deletes the holder. Toolbar buttons get the toolbar's size and look.
    void adoptToolBarItems(QWidget* holder);

private:
    std::unique_ptr<Ui::F_Global_Form5> ui_;
};

// The single window: resizable, with an exit button, Esc closing the window from any control (through
// the exit button, so a window that rebinds B_Sair changes what Esc does) and Enter moving to the next
// field.
#pragma once

#include "C_Global_Form5.h"
#include "vcl/Buttons.h"

#include <QAction>
#include <QMenu>

namespace Ui {
class F_Single_Form5;
}

class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    // A derived window passes create = false and runs FormCreate itself once its own layout and handlers
    // are in place; this class alone runs it at once.
    explicit TF_Single_Form5(QWidget* parent = nullptr, bool create = true);
    ~TF_Single_Form5() override;

    vcl::TSpeedButton* B_Sair;
    QMenu* PopupMenu3;
    QAction* Sair1;

    // Window events. A derived handler calls the base's first when it wants its work too. FormDestroy is
    // run by the destructor of the window that handles it.
    virtual void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender) override;
    virtual void FormDestroy(QObject* Sender);
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    virtual void B_SairClick(QObject* Sender);
    void Sair1Click(QObject* Sender);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::F_Single_Form5> ui_;
};

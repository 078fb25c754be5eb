#include "C_Form5.h"
#include "ui_C_Form5.h"

#include <QApplication>
#include <QKeyEvent>

TF_Single_Form5::TF_Single_Form5(QWidget* parent, bool create) : TF_Global_Form5(parent), ui_(std::make_unique<Ui::F_Single_Form5>())
{
    setObjectName(QStringLiteral("F_Single_Form5"));
    auto* holder = new QWidget(this);
    ui_->setupUi(holder);
    B_Sair = ui_->B_Sair;
    Sair1 = ui_->Sair1;
    Sair1->setParent(this);
    adoptToolBarItems(holder);

    // Sizeable, with system menu and minimise; black text.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    setKeyPreview(true);

    // The window's context menu carries the Esc item, so its shortcut works in every control.
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    PopupMenu3->addAction(Sair1);
    Sair1->setShortcutContext(Qt::WindowShortcut);
    addAction(Sair1);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { PopupMenu3->popup(mapToGlobal(pos)); });
    connect(Sair1, &QAction::triggered, this, [this] { vcl::Application()->dispatch(Sair1, [this] { Sair1Click(Sair1); }); });

    B_Sair->setOnClick([this](QObject* s) { B_SairClick(s); });
    if (create)
        FormCreate(this);
}

TF_Single_Form5::~TF_Single_Form5() = default;

void TF_Single_Form5::FormCreate(QObject*)
{
    // The whole layout exists now, derived windows' controls included: let key preview see all of them.
    setKeyPreview(true);
    // Windows behind this one repaint before it goes on with its creation.
    QApplication::processEvents();
}

void TF_Single_Form5::FormShow(QObject*) { }

void TF_Single_Form5::FormDestroy(QObject*) { }

void TF_Single_Form5::FormKeyPress(QObject* Sender, QChar& Key)
{
    // A key the control ignored travels on to its parents, and the preview sees it again there: act once,
    // for the control that has the focus.
    if (Sender != ActiveControl())
        return;
    navigateOnEnter(Key);
}

void TF_Single_Form5::B_SairClick(QObject*) { Close(); }

void TF_Single_Form5::Sair1Click(QObject*) { B_Sair->Click(); }

void TF_Single_Form5::keyPressEvent(QKeyEvent* event)
{
    // An Esc that no shortcut took (the menu item disabled, say) must not close the window behind the
    // exit button's back, as the dialog's own Esc handling would.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (Sair1->isEnabled())
            Sair1->trigger();
        return;
    }
    TF_Global_Form5::keyPressEvent(event);
}

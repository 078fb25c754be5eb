#include "U_Erro.h"
#include "ui_U_Erro.h"

#include "U_ProcessarContabilizacaoInconsistencia.h"

#include "forms/UserText.h"
#include "session/U_Datamodule_Library.h"

#include "bde/Db.h"
#include "vcl/Services.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>

TF_Erro* F_Erro = nullptr;
std::function<void()> TF_Erro::showAccountingInconsistencies = showAccountingInconsistencyWindow;

namespace {

// The window's artwork: a soft background and a message icon, drawn rather than shipped.
QPixmap background()
{
    QPixmap pm(479, 208);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 208);
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(226, 234, 246));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(120, 140, 180));
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}

QPixmap icon()
{
    QPixmap pm(53, 57);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 40, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 4, 49, 49);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(26, 15, 26, 33);
    p.drawPoint(26, 43);
    return pm;
}

void runBlock(const QString& text)
{
    bde::TQuery q;
    onDataBase(q);
    q.setSQLText(text);
    q.ExecSQL();
}

} // namespace

TF_Erro::TF_Erro(QWidget* parent) : vcl::TForm(parent), ui_(std::make_unique<Ui::F_Erro>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("F_Erro"));
    // No border, so no title bar and no close box.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(479, 208);
    Image1 = ui_->Image1;
    Image2 = ui_->Image2;
    Memo1 = ui_->Memo1;
    SpeedButton1 = ui_->SpeedButton1;
    Image1->setPixmap(background());
    Image2->setPixmap(icon());
    Memo1->setFocus();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* copy = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    copy->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    QAction* close = PopupMenu1->addAction(QStringLiteral("Fechar"));
    close->setObjectName(QStringLiteral("Fechar1"));
    close->setShortcut(QKeySequence(Qt::Key_Return));
    addAction(close);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(copy, &QAction::triggered, this, [this] { vcl::Application()->dispatch(this, [this] { Copiarinformaestcnicas1Click(this); }); });
    connect(close, &QAction::triggered, this, [this] { vcl::Application()->dispatch(this, [this] { SpeedButton1Click(this); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { vcl::Application()->dispatch(this, [this] { SpeedButton1Click(this); }); });
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { PopupMenu1->popup(Memo1->mapToGlobal(pos)); });
}

TF_Erro::~TF_Erro() = default;

void TF_Erro::keyPressEvent(QKeyEvent* event)
{
    // Enter closes like "&OK"; there is no Cancel action, so Esc does nothing.
    if (event->key() == Qt::Key_Escape)
        return;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        SpeedButton1Click(this);
        return;
    }
    vcl::TForm::keyPressEvent(event);
}

void TF_Erro::SpeedButton1Click(QObject*) { setModalResult(vcl::mrOk); }

void TF_Erro::Copiarinformaestcnicas1Click(QObject*)
{
    // Plain text for the clipboard: every line ended by CR LF, the memo's own lines included.
    QString shown = Memo1->toPlainText();
    shown.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QString text = QStringLiteral("****** Mensagem Exibida ******\r\n") + shown + QStringLiteral("\r\n\r\n")
        + QStringLiteral("****** Mensagem Técnica ******\r\n") + sMensagemTecnica + QStringLiteral("\r\n");
    vcl::ui().setClipboardText(text);
}

void TF_Erro::showMessage(const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Memo1->setPlainText(lines);
    Memo1->moveCursor(QTextCursor::Start);
    if (isVisible())
        return; // an error raised while the window is up replaces the text in place
    ShowModal();
}

void TF_Erro::Translate(QObject*, const std::exception& E)
{
    const QString message = sys::exceptionMessage(E);
    if (!message.contains(QLatin1String("CTB_ONLINE"))) {
        sMensagemTecnica = message;
        QString shown;
        try {
            bde::TQuery q;
            onDataBase(q);
            q.setSQLText(QStringLiteral("select qorva.pkg_erro.mensagem_erro(:1) mensagem from dual"));
            q.ParamByName(QStringLiteral("1")).setAsString(message);
            q.Open();
            shown = q.FieldByName(QStringLiteral("mensagem")).AsString();
        } catch (const std::exception&) {
            // The database could not translate it (no connection, say): the raw message is better than none.
            shown = message;
        }
        // What the database has no text for, and the module has (a file that cannot be written, a
        // printer that fails), is shown in the user's language; the technical message stays English.
        if (shown == message && fretes::hasUserText(E))
            shown = fretes::userText(E);
        showMessage(shown);
        return;
    }
    accountingFailure();
}

void TF_Erro::accountingFailure()
{
    try {
        runBlock(QStringLiteral("BEGIN") + QStringLiteral("  QORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;") + QStringLiteral("END;"));
    } catch (const std::exception& e) {
        // Nothing was recorded, so there is nothing to list or clear.
        sMensagemTecnica = sys::exceptionMessage(e);
        showMessage(sMensagemTecnica);
        return;
    }
    QString failure;
    try {
        if (showAccountingInconsistencies)
            showAccountingInconsistencies();
    } catch (const std::exception& e) {
        failure = sys::exceptionMessage(e);
    }
    try {
        runBlock(QStringLiteral("BEGIN") + QStringLiteral("  QORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;")
            + QStringLiteral("  DELETE QORVA_FIS.INCONSISTENCIA_CONTABILIZACAO;") + QStringLiteral("END;"));
    } catch (const std::exception& e) {
        if (failure.isEmpty())
            failure = sys::exceptionMessage(e);
    }
    if (!failure.isEmpty()) {
        sMensagemTecnica = failure;
        showMessage(failure);
    }
}

// The error window and the module's exception handler: every exception that escapes an event handler
// ends in Translate, which shows the database's translation of the message, or, for an accounting-posting
// failure (marked "CTB_ONLINE"), has the inconsistencies recorded, listed and cleared.
#pragma once

#include "vcl/Form.h"

#include <QMenu>
#include <functional>
#include <memory>

namespace Ui {
class F_Erro;
}
class QPlainTextEdit;
class QToolButton;
class QLabel;

class TF_Erro : public vcl::TForm {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);
    ~TF_Erro() override;

    // The application-wide exception handler (the sender is not used).
    void Translate(QObject* Sender, const std::exception& E);

    void SpeedButton1Click(QObject* Sender);
    void Copiarinformaestcnicas1Click(QObject* Sender);

    QLabel* Image1;
    QLabel* Image2;
    QPlainTextEdit* Memo1;
    QToolButton* SpeedButton1;
    QMenu* PopupMenu1;

    const QString& mensagemTecnica() const { return sMensagemTecnica; }

    // Shows the recorded accounting inconsistencies (the inconsistency window's part of the handler). It
    // creates its window, reopens the list, shows it only when there are rows and releases it, also when
    // something fails; exceptions go back to the caller after that.
    static std::function<void()> showAccountingInconsistencies;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMessage(const QString& text);
    void accountingFailure();

    std::unique_ptr<Ui::F_Erro> ui_;
    QString sMensagemTecnica;
};

extern TF_Erro* F_Erro;

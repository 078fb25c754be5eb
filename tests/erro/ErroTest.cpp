// The error window as the module's exception handler: the database's translation of a raw message, the
// silent abort, the copy of the technical information, Enter to close, and what happens when the
// translation itself fails.
#include "ErroFixture.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {

// Each case raises its raw text from a button click and reads the window from inside its modal
// loop, the one moment at which it is open.
TEST_F(ErroTest, AnExceptionFromAButtonHandlerShowsTheDatabaseTranslation)
{
    struct Case {
        const char* name;
        QString raw;
        QString shown;
    };
    // The fixture's rows decide the results. A key is found inside a longer text, as ORA-01017 is;
    // VAZIO has a null text, which shows an empty memo and not the raw message; DUAS is stored
    // with CR LF, which the memo returns as a plain line feed.
    const Case cases[] = {
        {"translated", QStringLiteral("ORA-01017: invalid username/password; logon denied"), QStringLiteral("Usuário ou senha inválidos.")},
        {"no translation: the database returns the text", QStringLiteral("Algo deu errado"), QStringLiteral("Algo deu errado")},
        {"the marker in lower case is an ordinary error", QStringLiteral("ctb_online: posting failed"), QStringLiteral("ctb_online: posting failed")},
        {"a null translation", QStringLiteral("VAZIO"), QString()},
        {"several lines", QStringLiteral("DUAS"), QStringLiteral("Primeira linha\nSegunda linha")},
    };
    // This row is bait: had the lower-case marker started the accounting path, the row would have
    // been cleared and the count below would be 0.
    erp.sql(QStringLiteral("INSERT INTO qorva_fis.inconsistencia_pendente VALUES (3, '2024-03-14', 1, 'NFE', '10', 'x')"));
    for (const Case& c : cases) {
        modal.windows.clear();
        QString memo;
        bool visible = false;
        inModal([&](QDialog* d) {
            visible = F_Erro->isVisible();
            memo = F_Erro->Memo1->toPlainText();
            d->accept();
        });
        failWith(bde::EDatabaseError(c.raw));
        EXPECT_EQ(QStringList({"F_Erro"}), modal.windows) << c.name;
        EXPECT_TRUE(visible) << c.name;
        EXPECT_EQ(c.shown, memo) << c.name;
        EXPECT_EQ(c.raw, F_Erro->mensagemTecnica()) << c.name;
    }
    EXPECT_TRUE(ui->boxes.isEmpty());
    EXPECT_EQ(1, count(QStringLiteral("qorva_fis.inconsistencia_pendente"))); // no accounting path ran
    EXPECT_EQ(0, count(QStringLiteral("qorva_fis.inconsistencia_contabilizacao")));
}

TEST_F(ErroTest, ASilentAbortShowsNothing)
{
    // Should a window open after all, its name is recorded and the driver closes it.
    inModal([](QDialog*) {});
    failWith(sys::EAbort());
    EXPECT_TRUE(modal.windows.isEmpty());
    EXPECT_TRUE(ui->boxes.isEmpty());
    EXPECT_FALSE(F_Erro->isVisible());
}

TEST_F(ErroTest, CopyAfterTwoErrorsTakesTheSecondRawMessageAndTheShownText)
{
    // The first error leaves its texts in the window, so a copy that used stale ones would show up
    // after the second.
    inModal([](QDialog* d) { d->accept(); });
    failWith(bde::EDatabaseError(QStringLiteral("primeiro erro")));
    inModal([](QDialog*) {
        // The action is found by object name and triggered directly, without opening the menu.
        // ASSERT_NE leaves only the lambda; the clipboard check then fails.
        auto* copy = F_Erro->PopupMenu1->findChild<QAction*>(QStringLiteral("Copiarinformaestcnicas1"));
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(QStringLiteral("Copiar informações técnicas"), copy->text());
        copy->trigger();
    });
    failWith(sys::Exception(QStringLiteral("DUAS: segundo erro")));
    // The memo's line feeds become CR LF on the clipboard, and an empty line parts the two
    // sections.
    EXPECT_EQ(QStringLiteral("****** Mensagem Exibida ******\r\n"
                             "Primeira linha\r\nSegunda linha\r\n"
                             "\r\n"
                             "****** Mensagem Técnica ******\r\n"
                             "DUAS: segundo erro\r\n"),
        ui->clipboard);
}

TEST_F(ErroTest, EnterClosesTheMessageAndEscDoesNot)
{
    for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        // Both start at the value that fails, so an act that never ran cannot pass.
        bool afterEsc = false, afterEnter = true;
        inModal([&](QDialog*) {
            // The memo has the focus, so the keys go to it and Enter has to close the window from
            // there.
            ASSERT_EQ(F_Erro->Memo1, QApplication::focusWidget());
            QTest::keyClick(F_Erro->Memo1, Qt::Key_Escape);
            afterEsc = F_Erro->isVisible();
            QTest::keyClick(F_Erro->Memo1, enter);
            afterEnter = F_Erro->isVisible();
        });
        failWith(sys::Exception(QStringLiteral("erro")));
        EXPECT_TRUE(afterEsc);
        EXPECT_FALSE(afterEnter) << enter;
        // The driver closes what the act leaves open, so this is what shows that the key itself
        // closed it.
        EXPECT_FALSE(modal.leftOpen);
        EXPECT_EQ(vcl::mrOk, F_Erro->ModalResult());
    }
    // No close box, no border; the OK button closes too.
    EXPECT_TRUE(F_Erro->windowFlags() & Qt::FramelessWindowHint);
    inModal([](QDialog*) { F_Erro->SpeedButton1->click(); });
    failWith(sys::Exception(QStringLiteral("erro")));
    EXPECT_FALSE(modal.leftOpen);
    EXPECT_EQ(QStringLiteral("&OK"), F_Erro->SpeedButton1->text());
}

TEST_F(ErroTest, AFailingTranslationShowsTheRawMessage)
{
    // Without the table the translation itself raises. The memo must then hold the user's own
    // error, not the one from the lookup; with the table this text would have been translated.
    erp.sql(QStringLiteral("DROP TABLE qorva.mensagem_erro"));
    QString memo;
    inModal([&](QDialog*) { memo = F_Erro->Memo1->toPlainText(); });
    failWith(bde::EDatabaseError(QStringLiteral("ORA-01017: invalid username/password")));
    EXPECT_EQ(QStringList({"F_Erro"}), modal.windows);
    EXPECT_EQ(QStringLiteral("ORA-01017: invalid username/password"), memo);
}

} // namespace

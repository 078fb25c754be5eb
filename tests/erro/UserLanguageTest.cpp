// Failures the module itself describes (a file that cannot be written, a printer that fails) reach the
// error window in the language the host chose, with the system's reason; the technical message stays
// English, and a translation the database has still wins.
#include "ErroFixture.h"
#include "../report/FileFaults.h"

#include "lang/SiLang.h"
#include "report/Report.h"
#include "sysutils/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

// Switches the module's language: 1 is Portuguese, 2 Spanish, 3 English. If the dispatcher is not
// found, ASSERT_NE leaves only this helper, and the caller goes on in the language set before.
void setLanguage(int language)
{
    lang::TsiLangDispatcher* d = lang::TsiLangDispatcher::find(QStringLiteral("siLangDispatcher_Main"));
    ASSERT_NE(d, nullptr);
    d->setActiveLanguage(language);
}

// A one-page report printed to a PDF file.
void printPdf(const QString& path)
{
    report::TppReport rep;
    rep.setDesign(report::parseDesign(R"({"page": {"paper": "A4"}, "bands": [{"type": "pageHeader", "height": 10,
        "elements": [{"type": "label", "caption": "Demonstrativo de março", "x": 0, "y": 0, "w": 80, "h": 5}]}]})",
        QStringLiteral("teste")));
    rep.setDeviceType(QStringLiteral("PDFFile"));
    // An empty path is allowed here: Print then raises the error about the missing file name,
    // which one of the cases relies on.
    rep.setTextFileName(path);
    // A print dialog would be another modal window, and the tests expect the error window alone.
    rep.setShowPrintDialog(false);
    rep.Print();
}

// Five failures are each raised in three languages. Each comes from the real file or report code
// inside a button handler, so the text passes through the same dispatch as after a user's click.
TEST_F(ErroTest, FileFailuresAreShownInTheUsersLanguageWithTheReason)
{
    QTemporaryDir tmp;
    const QString readOnly = tmp.filePath(QStringLiteral("relatório só leitura.pdf"));
    // The contents go in before the write permission is taken away; they are compared again at the
    // end.
    filefaults::writeContents(readOnly, "old");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // The folder bears a file's name, so the extension cannot give it away: the check has to look
    // at the disk.
    const QString folder = tmp.filePath(QStringLiteral("pasta.xlsx"));
    ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("pasta.xlsx")));
    const QString missingFolder = tmp.filePath(QStringLiteral("não existe"));
    const QString inMissingFolder = missingFolder + QStringLiteral("/planilha.xlsx");
    const QString full = tmp.filePath(QStringLiteral("cheio.pdf"));

    struct Case {
        const char* name;
        // Kept as a function and not called here, since the exception must be thrown later, from
        // within the click.
        std::function<void()> fail;
        QString pt, es, en;
    };
    const Case cases[] = {
        {"a read-only target", [&] { sys::checkFileTarget(readOnly); },
            QStringLiteral("Não foi possível gravar o arquivo \"%1\": o arquivo é somente leitura").arg(readOnly),
            QStringLiteral("No se pudo grabar el archivo \"%1\": el archivo es de solo lectura").arg(readOnly),
            QStringLiteral("Cannot write the file \"%1\": the file is read-only").arg(readOnly)},
        {"a folder as the target", [&] { sys::checkFileTarget(folder); }, QStringLiteral("Não foi possível gravar o arquivo \"%1\": é uma pasta").arg(folder),
            QStringLiteral("No se pudo grabar el archivo \"%1\": es una carpeta").arg(folder),
            QStringLiteral("Cannot write the file \"%1\": it is a folder").arg(folder)},
        {"a target in a missing folder", [&] { sys::checkFileTarget(inMissingFolder); },
            QStringLiteral("Não foi possível gravar o arquivo \"%1\": a pasta \"%2\" não existe").arg(inMissingFolder, missingFolder),
            QStringLiteral("No se pudo grabar el archivo \"%1\": la carpeta \"%2\" no existe").arg(inMissingFolder, missingFolder),
            QStringLiteral("Cannot write the file \"%1\": the folder \"%2\" does not exist").arg(inMissingFolder, missingFolder)},
        // The disk fills up while the report prints: the system's reason, in the user's words.
        {"a PDF printed on a full disk",
            [&] {
                // A limit of 2048 bytes takes the place of the full disk, and the PDF outgrows it.
                // The system then reports "File too large", which is why the expected texts speak
                // of the size and not of free space. The limit's scope is this lambda, so it has
                // ended before the error window opens.
                filefaults::FileSizeLimit limit(2048);
                // Without the limit the lambda returns without an error, no window opens, and the
                // checks below fail.
                ASSERT_TRUE(limit.active());
                printPdf(full);
            },
            QStringLiteral("Não foi possível gravar o arquivo \"%1\": o arquivo é grande demais").arg(full),
            QStringLiteral("No se pudo grabar el archivo \"%1\": el archivo es demasiado grande").arg(full),
            QStringLiteral("Cannot write the file \"%1\": File too large").arg(full)},
        {"a PDF without a file name", [&] { printPdf(QString()); }, QStringLiteral("Não foi informado o nome do arquivo PDF."),
            QStringLiteral("No se informó el nombre del archivo PDF."), QStringLiteral("No file name was given for the PDF output.")},
    };
    for (const Case& c : cases) {
        for (int language : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", language " + std::to_string(language));
            // The language is set before the failure, so the window finds it in place when it
            // looks for its text.
            setLanguage(language);
            modal.windows.clear();
            QString memo;
            inModal([&](QDialog* d) {
                memo = F_Erro->Memo1->toPlainText();
                d->accept();
            });
            // The handler refers to the current case and is clicked at once; the next round
            // replaces it.
            button->setOnClick([&](QObject*) { c.fail(); });
            button->Click();
            EXPECT_EQ(QStringList({"F_Erro"}), modal.windows);
            EXPECT_EQ(language == 1 ? c.pt : language == 2 ? c.es : c.en, memo);
            // The technical text is the same in all three languages, so a copied message reads
            // alike whatever the user sees.
            EXPECT_EQ(c.en, F_Erro->mensagemTecnica()) << "the technical message is the English one";
        }
    }
    // After all the rounds the refused file still has its old contents.
    EXPECT_TRUE(filefaults::unchanged(readOnly, "old"));
    // The failed print must not leave a half-written PDF under the requested name.
    EXPECT_FALSE(QFile::exists(full));
}

// What the ERP's own table translates is shown as the database says, in every language.
TEST_F(ErroTest, TheDatabasesTranslationOfAFileFailureWins)
{
    // The key is a piece of the English technical message, "the file is read-only". It is found
    // with Portuguese or Spanish active too, so the lookup goes by the technical text and not by
    // the shown one.
    erp.sql(QStringLiteral("INSERT INTO qorva.mensagem_erro VALUES (0, 'is read-only', 'Arquivo protegido: peça ao suporte.')"));
    QTemporaryDir tmp;
    const QString readOnly = tmp.filePath(QStringLiteral("protegido.pdf"));
    filefaults::writeContents(readOnly, "old");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    // The same failure in each language must give the one text from the database, not the module's
    // own three.
    for (int language : {1, 2, 3}) {
        setLanguage(language);
        QString memo;
        inModal([&](QDialog* d) {
            memo = F_Erro->Memo1->toPlainText();
            d->accept();
        });
        button->setOnClick([&](QObject*) { sys::checkFileTarget(readOnly); });
        button->Click();
        EXPECT_EQ(QStringLiteral("Arquivo protegido: peça ao suporte."), memo) << language;
    }
}

// Every system reason the table gives is the system's own English description of an errno value, so that
// the table's key is met; and every text of the table has all three languages.
TEST(MessageTable, SystemReasonsAreTheSystemsOwnWordsAndEveryTextHasThreeLanguages)
{
    // Pairs an errno value with the Portuguese text the table must give for it. The English key is
    // not written here but asked of the system.
    const struct {
        int error;
        const char* portuguese;
    } reasons[] = {
        {ENOSPC, "não há espaço livre no dispositivo"},
        {EDQUOT, "a cota de disco foi excedida"},
        {EFBIG, "o arquivo é grande demais"},
        {EACCES, "permissão negada"},
        {EPERM, "operação não permitida"},
        {EROFS, "o sistema de arquivos é somente leitura"},
        {ENOENT, "o arquivo ou a pasta não existe"},
        {ENOTDIR, "não é uma pasta"},
        {EISDIR, "é uma pasta"},
        {ENAMETOOLONG, "o nome do arquivo é longo demais"},
        {ELOOP, "há níveis demais de ligações simbólicas"},
        {EIO, "erro de entrada/saída"},
        {EMFILE, "há arquivos abertos demais"},
        {ENOMEM, "memória insuficiente"},
        {EBUSY, "o dispositivo ou recurso está ocupado"},
    };
    // A plain test with a dispatcher and table of its own, so neither the module nor a database is
    // needed. The dispatcher is declared first and so outlives the table that is linked to it.
    lang::TsiLangDispatcher dispatcher;
    lang::TsiLang table(nullptr);
    table.loadTable(QStringLiteral(":/lang/Mensagens.lang"));
    table.setDispatcher(&dispatcher);
    for (const auto& r : reasons) {
        // The system's wording is the lookup key. Should a platform word a reason differently, the
        // table would have no entry for it and the Portuguese check would fail.
        const QString english = sys::osErrorText(r.error);
        SCOPED_TRACE(english.toStdString());
        EXPECT_EQ(QString::fromUtf8(r.portuguese), table.message(english));
        dispatcher.setActiveLanguage(3);
        EXPECT_EQ(english, table.message(english));
        // Back to Portuguese, which the next reason's first check expects.
        dispatcher.setActiveLanguage(1);
    }

    // The table is also read as plain text, so that entries no errno value leads to are checked as
    // well.
    QFile f(QStringLiteral(":/lang/Mensagens.lang"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Four fields parted by tabs: the key, then Portuguese, Spanish and English.
        const QStringList fields = line.split(QLatin1Char('\t'));
        ASSERT_EQ(4, fields.size()) << line.toStdString();
        // The key carries one leading character of its own; from the second on it must equal the
        // English text.
        EXPECT_EQ(fields[0].mid(1), fields[3]) << "the English text is its own key: " << line.toStdString();
        // Trimming makes a text of blanks count as missing. The loops after this one compare
        // places: with n = 2 the pattern becomes "%2", which must occur in all three texts if it
        // occurs in the key, and in none of them if it does not.
        for (const QString& text : fields)
            EXPECT_FALSE(text.trimmed().isEmpty()) << line.toStdString();
        // Every language keeps the key's places for its arguments.
        for (int n = 1; n <= 3; ++n)
            for (int i = 1; i < 4; ++i)
                EXPECT_EQ(fields[0].contains(QStringLiteral("%%1").arg(n)), fields[i].contains(QStringLiteral("%%1").arg(n))) << line.toStdString();
    }
}

} // namespace

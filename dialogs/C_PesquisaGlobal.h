// TF_PesquisaGlobal: the older lookup dialog. The caller prepares Query (its text, with a parameter named
// WordSearch when the search is used) and sets ResultField and WordSearch; Open shows the rows and returns
// column ResultField of the accepted row, and GetResults any column of it. The search fills WordSearch
// with the typed text as a LIKE pattern; a title click reorders the query, a second click on the same
// title in the other direction.
#pragma once

#include "dialogs/LookupDialogBase.h"

#include <QList>

namespace Ui {
class F_PesquisaGlobal;
}
class QLabel;
class QRadioButton;

namespace pesquisa {
// The general reordering of a statement by a grid column: the text is cut at its first "where" and first
// "order by" (either case), the where condition is put back, and the ordering becomes the column ascending,
// or descending when it already was that column ascending; none when it was exactly the bare column.
QString reorderedText(const QString& text, const QString& column);
} // namespace pesquisa

class TF_PesquisaGlobal : public LookupDialogBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QObject* owner = nullptr);
    ~TF_PesquisaGlobal() override;

    QVariant Open();
    // Column Index (1-based) of the last accepted row; Null when there is none or no such column.
    QVariant GetResults(int Index) const;

    int ResultField = 1;
    bool WordSearch = false;
    QList<QVariant> Results;

    void B_PesquisaClick(QObject* Sender);
    void Pesquisar1Click(QObject* Sender);
    void Pesquisar2Click(QObject* Sender);
    void DBGrid1TitleClick(QObject* Sender, int Column) override;

    QLabel* Label1;
    QRadioButton* RadioConteudo;
    QRadioButton* RadioIniciado;
    QRadioButton* RadioFinalizado;
    QToolButton* B_Pesquisa;
    QAction* Pesquisar1;
    QAction* Pesquisar2;

protected:
    void FormShow(QObject* Sender) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setSearchParameter();

    std::unique_ptr<Ui::F_PesquisaGlobal> ui_;
};

extern TF_PesquisaGlobal* F_PesquisaGlobal;

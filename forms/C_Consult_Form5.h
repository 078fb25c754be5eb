// The consultation window: search, detail, print and chart buttons, and the re-sort of a data grid by a
// click on a column title, which rewrites the ORDER BY clause at the end of the grid's query.
#pragma once

#include "C_Form5.h"

#include <QObject>
#include <memory>

namespace Ui {
class F_Consult_Form5;
}
namespace dbctrls {
class TDBGrid;
}
class QFrame;
class QPrinter;

// Printer set-up: the platform's print dialog on a printer of its own, built when first run.
class TPrintDialog : public QObject {
public:
    explicit TPrintDialog(QObject* parent = nullptr);
    ~TPrintDialog() override;
    QPrinter& Printer();
    // False when the user cancels.
    bool Execute();

private:
    std::unique_ptr<QPrinter> printer_;
};

class TF_Consult_Form5 : public TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_Consult_Form5(QWidget* parent = nullptr, bool create = true);
    ~TF_Consult_Form5() override;

    // Components, in declaration order.
    QFrame* ToolButton1;
    vcl::TSpeedButton* b_detalhe;
    vcl::TSpeedButton* b_grafico;
    vcl::TSpeedButton* b_imprime;
    TPrintDialog* PrintDialog1;
    vcl::TSpeedButton* B_Localiza;

    // Takes the focus off the control being edited, so that its exit handling runs; a derived search calls
    // it first.
    virtual void B_LocalizaClick(QObject* Sender);
    // Re-sorts the grid's query by the field of the clicked column (0-based), ascending. Derived windows
    // bind it to their grids' title click.
    void CliqueTitulo(dbctrls::TDBGrid* Grid, int Column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::F_Consult_Form5> ui_;
};

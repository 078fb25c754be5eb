// The freight statement window: production line, slaughter period, supplier, carrier and city of origin;
// Visualiza previews the statement, Imprime prints it.
#pragma once

#include "vcl/Form.h"

class QToolButton;

class TF_RDemonstrativoFreteCompraMateriaPrima : public vcl::TForm {
    Q_OBJECT
public:
    explicit TF_RDemonstrativoFreteCompraMateriaPrima(QWidget* parent = nullptr);
    ~TF_RDemonstrativoFreteCompraMateriaPrima() override;

    QToolButton* B_Sair;

protected:
    void FormShow(QObject* Sender) override;
};

extern TF_RDemonstrativoFreteCompraMateriaPrima* F_RDemonstrativoFreteCompraMateriaPrima;

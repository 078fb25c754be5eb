#include "U_RDemonstrativoFreteCompraMateriaPrima.h"

#include <QToolButton>
#include <QVBoxLayout>

TF_RDemonstrativoFreteCompraMateriaPrima* F_RDemonstrativoFreteCompraMateriaPrima = nullptr;

TF_RDemonstrativoFreteCompraMateriaPrima::TF_RDemonstrativoFreteCompraMateriaPrima(QWidget* parent) : vcl::TForm(parent)
{
    setObjectName(QStringLiteral("F_RDemonstrativoFreteCompraMateriaPrima"));
    setCaption(QStringLiteral("Demonstrativo de Compras"));
    resize(552, 319);
    B_Sair = new QToolButton(this);
    B_Sair->setObjectName(QStringLiteral("B_Sair"));
    B_Sair->setText(QStringLiteral("&Sair"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(B_Sair, 0, Qt::AlignLeft | Qt::AlignTop);
    connect(B_Sair, &QToolButton::clicked, this, [this] { vcl::Application()->dispatch(B_Sair, [this] { Close(); }); });
}

TF_RDemonstrativoFreteCompraMateriaPrima::~TF_RDemonstrativoFreteCompraMateriaPrima() = default;

void TF_RDemonstrativoFreteCompraMateriaPrima::FormShow(QObject*)
{
    setCaption(QStringLiteral("Demonstrativo Fretes - Compra Matéria-Prima"));
}

// The freight statement's two statements, kept as SQL resources in the ERP's dialect, and the declared
// parameter list of the report query.
#pragma once

#include <QStringList>

namespace bde {
class TQuery;
}

namespace fretes {

// The statement's lines, from the module's SQL resources ("Q_Relatorio", "Q_LinhaProducao").
QStringList sqlResource(const QString& name);

// Puts the report query's text and its 18 declared parameters (the two dates as dates, the rest as
// floats, in order of appearance) into q.
void setupQ_Relatorio(bde::TQuery& q);
void setupQ_LinhaProducao(bde::TQuery& q);

// Binds the six values of one run of the report query.
void bindQ_Relatorio(bde::TQuery& q, double dataInicial, double dataFinal, double linha, double fornecedor, double transportador, double cidade);

} // namespace fretes

// The freight statement's report over its query, set up as the statement window sets it up (its design,
// a pipeline over the query, and the detail band's rule that an order's identification prints only on the
// row that carries its totals): what the benchmarks print.
#pragma once

#include "forms/QueryDataset.h"

#include "bde/Db.h"
#include "report/Report.h"

struct StatementReport {
    explicit StatementReport(bde::TQuery& q) : ds(&q)
    {
        rep.loadDesign(QStringLiteral(":/reports/DemonstrativoFrete.json"));
        pipe.setDataSet(&ds);
        rep.setDataPipeline(&pipe);
        rep.Band(QStringLiteral("ppDetailBand"))->setBeforePrint([this, &q](QObject*) {
            const bool first = q.FieldByName(QStringLiteral("QUANTIDADE_CABECA")).AsFloat() > 0;
            for (const char* n : {"ppDBTextDataAbate", "ppDBTextOrdem", "ppDBTextFornecedor"})
                rep.Component(QString::fromLatin1(n))->setVisible(first);
        });
    }
    report::TppReport rep;
    TQueryDataset ds;
    report::TppDBPipeline pipe;
};

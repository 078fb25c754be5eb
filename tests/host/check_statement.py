"""Checks a printed freight statement (pdftotext -layout) against the report query's rows (statement-rows CSV):
the filter lines, the rows of two orders, an order footer, a slaughter-date total and the grand total.
Usage: check_statement.py ROWS.csv STATEMENT.txt [PRODUCTION-LINE-NAME]"""
import csv
import sys
from collections import OrderedDict


def money(v):
    # "#,##0.00" under the Brazilian settings: 1.234,56
    s = f"{v:,.2f}"
    return s.replace(",", "_").replace(".", ",").replace("_", ".")


def main(rows_path, text_path, line_name="ABATE BOVINOS"):
    rows = list(csv.DictReader(open(rows_path, encoding="utf-8")))
    text = open(text_path, encoding="utf-8").read()
    lines = [" ".join(l.split()) for l in text.splitlines()]
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)

    def line_with(*parts):
        return any(all(p in l for p in parts) for l in lines)

    expect(rows, "the query returned rows")
    expect(line_with("Empresa:", "1 - Frigorífico Qorva Demonstração Ltda"), "company line")
    expect(any(l.startswith("Linha de Produção:") and l[len("Linha de Produção:"):].strip() == line_name for l in lines),
           f"production line {line_name}")
    expect(line_with("Periodo:", "01/03/2024 a 31/03/2024"), "period line")
    expect(line_with("Fornecedor:", "0 - < Todas >"), "supplier line")
    expect(line_with("Transportador:", "0 - < Todas >"), "carrier line")
    expect(line_with("Cidade Origem:", "0 - < Todas >"), "city line")
    expect(line_with("ABT051"), "report code")

    orders = OrderedDict()
    for r in rows:
        orders.setdefault(r["id_ordem_compra_gado"], []).append(r)
    # Two orders: the first, and one with several documents when there is one.
    picked = [next(iter(orders))]
    several = [k for k, v in orders.items() if len(v) > 1]
    if several:
        picked.append(several[0])
    for order in picked:
        docs = orders[order]
        head = next(r for r in docs if r["quantidade_cabeca"])
        date = "/".join(reversed(head["data_abate"].split("-")))
        expect(line_with(date, order, head["nome_fornecedor"], head["nota_entrada"], money(float(head["valor_nota_frete"]))),
               f"order {order}: identification on the row of document {head['nota_entrada']}")
        for r in docs:
            expect(line_with(r["nome_transportador"], r["nota_entrada"], r["cidade_origem"], money(float(r["valor_nota_frete"]))),
                   f"order {order}: document {r['nota_entrada']}")
        total = sum(float(r["valor_nota_frete"]) for r in docs)
        heads = sum(float(r["cabeas_transporte"] or 0) for r in docs)
        expect(line_with(money(heads), money(total)), f"order {order}: footer {money(heads)} {money(total)}")

    first_date = rows[0]["data_abate"]
    day = [r for r in rows if r["data_abate"] == first_date]
    expect(line_with("Total Data Abate", money(sum(float(r["cabeas_transporte"] or 0) for r in day)),
                     money(sum(float(r["valor_nota_frete"]) for r in day))), "first slaughter date total")
    expect(line_with("Total Geral", money(sum(float(r["cabeas_transporte"] or 0) for r in rows)),
                     money(sum(float(r["valor_nota_frete"]) for r in rows))), "grand total")
    for f in failures:
        print("statement check failed:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))

#!/usr/bin/env python3
"""Recomputes, in exact decimals, the order totals of a freight statement read from PostgreSQL.

usage: exact_totals.py DBNAME FROM TO STATEMENT.csv

Reads the raw lots, price lines, animals and parameters with psql (the server named by PG* in the
environment), computes each order's head count, weights and money the way the ERP defines them, and
compares them with the totals row of each order in the CSV that statement-rows wrote. Money is compared
to the cent and weights exactly; a division by 15 (the arroba) is carried at 40 digits. Prints one line
per difference and exits 1 when there is any; exits 2 when the CSV holds no order at all.
"""
import csv
import decimal
import io
import subprocess
import sys
from collections import defaultdict
from decimal import Decimal

decimal.getcontext().prec = 40
CENT = Decimal("0.01")


def psql(db, sql):
    out = subprocess.run(["psql", "-X", "-q", "--csv", "-d", db, "-c", sql], check=True, capture_output=True, text=True).stdout
    return list(csv.DictReader(io.StringIO(out)))


def half_up(v, q):
    return v.quantize(q, rounding=decimal.ROUND_HALF_UP)


def main():
    db, first, last, path = sys.argv[1:5]
    with open(path, newline="", encoding="utf-8") as f:
        rows = [r for r in csv.DictReader(f) if r["codigo_fornecedor"] != ""]
    if not rows:
        print("no order in the statement")
        return 2
    orders = ",".join(r["id_ordem_compra_gado"] for r in rows)
    lines = psql(db, f"""
        SELECT o.id_ordem_compra_gado AS ordem, l.id_lote_abate AS lote, e.id_especie_gado AS especie, e.sexo,
               lp.quantidade, lp.peso_liquido, lp.valor_unitario, po.unidade_compra, p.aliquota_funrural,
               f.valor_cabeca
          FROM qorva_pec.lote_abate l
          JOIN qorva_pec.lote_abate_preco lp ON lp.id_lote_abate = l.id_lote_abate
          JOIN qorva_pec.ordem_compra_gado o ON o.id_ordem_compra_gado = l.id_ordem_compra_gado
          JOIN qorva_pec.especie_gado e ON e.id_especie_gado = lp.id_especie_gado_nota
          JOIN qorva_pec.parametros p ON p.codigo_empresa = o.codigo_empresa
          JOIN qorva_pec.parametro_ordem_compra_gado po ON po.codigo_empresa = o.codigo_empresa
          LEFT JOIN qorva_pec.fundesa_especie f ON f.codigo_empresa = o.codigo_empresa AND f.id_especie_gado = e.id_especie_gado
         WHERE o.id_ordem_compra_gado IN ({orders}) AND l.data BETWEEN '{first}' AND '{last}'
           AND lp.peso > 0 AND lp.tipo_peso = CASE o.peso_morto WHEN 1 THEN 'M' ELSE 'V' END
           AND l.data_liberacao_fat IS NOT NULL""")
    animals = psql(db, f"""
        SELECT a.id_lote_abate AS lote, a.sexo, a.peso_vivo, a.peso_carcaca
          FROM qorva_pec.animal_abate a JOIN qorva_pec.lote_abate l ON l.id_lote_abate = a.id_lote_abate
         WHERE l.id_ordem_compra_gado IN ({orders})""")
    weights = defaultdict(lambda: [Decimal(0), Decimal(0)])
    for a in animals:
        w = weights[(a["lote"], a["sexo"])]
        w[0] += Decimal(a["peso_vivo"])
        w[1] += Decimal(a["peso_carcaca"])

    # One group per lot and category, as the statement groups them.
    groups = defaultdict(lambda: {"heads": 0, "gross": Decimal(0)})
    meta = {}
    for r in lines:
        key = (r["ordem"], r["lote"], r["especie"])
        g = groups[key]
        g["heads"] += int(r["quantidade"])
        weight = Decimal(r["peso_liquido"])
        if r["unidade_compra"] != "KG":
            weight = weight / 15
        g["gross"] += Decimal(r["valor_unitario"]) * weight
        meta[key] = (r["sexo"], Decimal(r["aliquota_funrural"]), None if r["valor_cabeca"] == "" else Decimal(r["valor_cabeca"]))

    totals = defaultdict(lambda: defaultdict(Decimal))
    for key, g in groups.items():
        sex, rate, per_head = meta[key]
        t = totals[key[0]]
        live, carcass = weights[(key[1], sex)]
        t["quantidade_cabeca"] += g["heads"]
        t["peso_vivo"] += live
        t["peso_carcaca"] += carcass
        t["valor_bruto"] += g["gross"]
        t["valor_funrural"] += half_up(g["gross"] * rate / 100, CENT)
        t["valor_fundesa"] += Decimal(0) if per_head is None else g["heads"] * per_head
    faults = 0
    for r in rows:
        t = totals[r["id_ordem_compra_gado"]]
        t["valor_liquido"] = t["valor_bruto"] - t["valor_funrural"] - t["valor_fundesa"]
        for col in ("quantidade_cabeca", "peso_vivo", "peso_carcaca", "valor_funrural", "valor_fundesa"):
            if Decimal(r[col]) != t[col]:
                faults += 1
                print(f"order {r['id_ordem_compra_gado']}: {col} {r[col]}, exactly {t[col]}")
        for col in ("valor_bruto", "valor_liquido"):
            if half_up(Decimal(r[col]), CENT) != half_up(t[col], CENT):
                faults += 1
                print(f"order {r['id_ordem_compra_gado']}: {col} {r[col]}, exactly {t[col]}")
    print(f"{len(rows)} orders checked")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

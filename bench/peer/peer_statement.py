#!/usr/bin/python3
"""The peer of the statement benchmark: the rows that statement-rows wrote as CSV, drawn page by page with
ReportLab's canvas in the statement's layout (A4 landscape, the page header with the filters and column
headings, one line per row, an order footer and a slaughter-date footer with the transport totals, the
grand total, and the page footer with the page number). It prints the page count.

    peer_statement.py ROWS.csv OUT.pdf [--company TEXT] [--line TEXT] [--period TEXT] [--user NAME]
"""
import argparse
import csv
import datetime
import sys

from reportlab.lib.pagesizes import A4, landscape
from reportlab.lib.units import mm
from reportlab.pdfgen import canvas

MARGIN = 6.35
PAGE_W, PAGE_H = landscape(A4)
BODY_W = 284.3
HEADER_H = 53.446
FOOTER_H = 5.027
DETAIL_H = 2.646
ORDER_FOOTER_H = 5.556
DATE_FOOTER_H = 7.408
SUMMARY_H = 5.0

# (field, x, width, align, numeric) in millimetres, as the design's detail band places them.
COLUMNS = [
    ("data_abate", 0.794, 14.813, "left", False),
    ("id_ordem_compra_gado", 17.477, 12.438, "right", False),
    ("nome_fornecedor", 30.693, 34.661, "left", False),
    ("quantidade_cabeca", 67.447, 11.113, "right", False),
    ("peso_vivo", 79.353, 14.023, "right", True),
    ("peso_carcaca", 94.435, 17.727, "right", True),
    ("valor_liquido", 114.292, 17.992, "right", True),
    ("nome_transportador", 135.468, 44.979, "left", False),
    ("especie", 182.566, 5.494, "left", False),
    ("nota_entrada", 189.173, 15.299, "left", False),
    ("serie", 205.58, 6.819, "left", False),
    ("cidade_origem", 213.251, 33.073, "left", False),
    ("cabeas_transporte", 247.139, 15.342, "right", True),
    ("valor_nota_frete", 263.535, 17.462, "right", True),
]
ORDER_ONLY = {"data_abate", "id_ordem_compra_gado", "nome_fornecedor"}
HEADINGS = [
    ("Data Abate", 0.794, 14.82, "right"), ("O.C.", 17.477, 12.438, "right"), ("Fornecedor", 30.678, 34.66, "left"),
    ("Cabeças", 67.443, 11.113, "right"), ("Peso Vivo", 79.35, 14.023, "right"), ("Peso Carcaça", 94.431, 17.727, "right"),
    ("Valor Líquido", 114.289, 17.992, "right"), ("Transportador", 135.469, 44.979, "left"), ("Esp.", 182.568, 5.556, "left"),
    ("Documento", 189.174, 15.346, "left"), ("Série", 205.587, 6.877, "left"), ("Cidade Origem", 213.26, 33.073, "left"),
    ("Cabeças", 247.138, 15.346, "right"), ("Valor", 263.542, 17.463, "right"),
]


def money(text):
    if text == "":
        return ""
    return f"{float(text):,.2f}"


def day(text):
    return f"{text[8:10]}/{text[5:7]}/{text[0:4]}" if len(text) == 10 else text


class Statement:
    def __init__(self, path, args):
        self.c = canvas.Canvas(path, pagesize=(PAGE_W, PAGE_H))
        self.c.setTitle("Report")
        self.args = args
        self.page = 0
        self.y = 0.0  # millimetres from the top of the body
        self.emission = datetime.datetime.now().strftime("%d/%m/%Y %H:%M")

    # Positions: millimetres from the paper's top-left corner, text on its baseline.
    def text(self, s, x, top, w, align, size):
        self.c.setFont("Helvetica", size)
        base = PAGE_H - (MARGIN + top) * mm - size * 0.9
        if align == "right":
            self.c.drawRightString((MARGIN + x + w) * mm, base, s)
        elif align == "center":
            self.c.drawCentredString((MARGIN + x + w / 2) * mm, base, s)
        else:
            self.c.drawString((MARGIN + x) * mm, base, s)

    def line(self, x, top, w):
        y = PAGE_H - (MARGIN + top) * mm
        self.c.line((MARGIN + x) * mm, y, (MARGIN + x + w) * mm, y)

    def start_page(self):
        self.page += 1
        a = self.args
        self.c.setFont("Helvetica-Bold", 16)
        self.c.drawRightString((MARGIN + 147.38 + 135.467) * mm, PAGE_H - (MARGIN + 10.846) * mm - 14,
                               "Demonstrativo de Frete - Compra de Matéria-Prima")
        for y in (18.256, 46.057, 53.181):
            self.line(0, y, BODY_W)
        for caption, value, y in (("Empresa:", a.company, 20.375), ("Linha de Produção:", a.line, 24.608),
                                  ("Periodo:", a.period, 28.312), ("Fornecedor:", "0 - < Todas >", 32.279),
                                  ("Transportador:", "0 - < Todas >", 35.983), ("Cidade Origem:", "0 - < Todas >", 39.688)):
            self.text(caption, 0, y, 27.0, "right", 8)
            self.text(value, 27.781, y, 150.0, "left", 8)
        self.text("ABT051", 273.844, 42.083, 10.583, "center", 8)
        self.text("Abate", 67.469, 46.57, 64.823, "center", 7)
        self.text("Transporte", 136.531, 46.572, 137.054, "center", 7)
        self.line(67.469, 49.742, 64.823)
        self.line(135.736, 49.742, 148.184)
        for caption, x, w, align in HEADINGS:
            self.text(caption, x, 49.746, w, align, 7)
        self.y = HEADER_H

    def end_page(self):
        top = (PAGE_H / mm) - 2 * MARGIN - FOOTER_H
        self.line(0, top, BODY_W)
        self.text("BRIVANTA Software", 2.117, top + 0.8, 60, "left", 8)
        self.text(self.args.user, 132.821, top + 0.8, 60, "left", 8)
        self.text("Emissão:", 224.103, top + 0.8, 15, "left", 8)
        self.text(self.emission, 239.978, top + 0.8, 28, "left", 8)
        self.text("Pag.:", 269.616, top + 0.8, 10, "left", 8)
        self.text(str(self.page), 277.0, top + 0.8, 7.3, "right", 8)
        self.c.showPage()

    def room(self, height):
        if self.page == 0:
            self.start_page()
        elif self.y + height > (PAGE_H / mm) - 2 * MARGIN - FOOTER_H:
            self.end_page()
            self.start_page()

    def detail(self, row):
        self.room(DETAIL_H)
        first = (row["quantidade_cabeca"] or "0") not in ("0", "0.0", "")
        for field, x, w, align, numeric in COLUMNS:
            if field in ORDER_ONLY and not first:
                continue
            value = row[field]
            value = money(value) if numeric else day(value) if field == "data_abate" else value
            self.text(value, x, self.y, w, align, 6)
        self.y += DETAIL_H

    def totals(self, caption, heads, value, height, full_line):
        self.room(height)
        if full_line:
            self.line(0, self.y + 0.265, BODY_W)
        else:
            self.line(135.732, self.y + 0.265, 148.699)
        if caption:
            self.text(caption, 0, self.y + 1.0, 40, "left", 7)
        self.text(f"{heads:,.2f}", 247.139, self.y + 1.0, 15.342, "right", 6)
        self.text(f"{value:,.2f}", 263.535, self.y + 1.0, 17.462, "right", 6)
        self.y += height

    def finish(self):
        if self.page == 0:
            self.start_page()
        self.end_page()
        self.c.save()


def num(text):
    return float(text) if text else 0.0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("rows")
    p.add_argument("pdf")
    p.add_argument("--company", default="1")
    p.add_argument("--line", default="1")
    p.add_argument("--period", default="")
    p.add_argument("--user", default="")
    a = p.parse_args()
    out = Statement(a.pdf, a)
    order = date = None
    o_sum = [0.0, 0.0]
    d_sum = [0.0, 0.0]
    g_sum = [0.0, 0.0]
    with open(a.rows, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            if order is not None and row["id_ordem_compra_gado"] != order:
                out.totals("", o_sum[0], o_sum[1], ORDER_FOOTER_H, False)
                o_sum = [0.0, 0.0]
            if date is not None and row["data_abate"] != date:
                out.totals("Total Data Abate", d_sum[0], d_sum[1], DATE_FOOTER_H, True)
                d_sum = [0.0, 0.0]
            order, date = row["id_ordem_compra_gado"], row["data_abate"]
            out.detail(row)
            heads, value = num(row["cabeas_transporte"]), num(row["valor_nota_frete"])
            for s in (o_sum, d_sum, g_sum):
                s[0] += heads
                s[1] += value
    if order is not None:
        out.totals("", o_sum[0], o_sum[1], ORDER_FOOTER_H, False)
        out.totals("Total Data Abate", d_sum[0], d_sum[1], DATE_FOOTER_H, True)
    out.totals("Total Geral", g_sum[0], g_sum[1], SUMMARY_H, True)
    out.finish()
    print(out.page)


if __name__ == "__main__":
    sys.exit(main())

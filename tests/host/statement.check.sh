# Sourced by run_scripts.sh: prints the statement through the host's printer into a PDF, with a Brazilian
# locale, and checks it against the rows of statement-rows.
sed -e "s|@FROM@|01/03/2024|" -e "s|@TO@|31/03/2024|" -e "s|@PDF@|$work/statement.pdf|" \
  "$src/examples/statement.script" >"$work/statement.script"
LC_ALL=pt_BR.UTF-8 run "$work/statement.script"
check "statement script exits 0" $([ "$status" = 0 ]; echo $?)
[ "$status" = 0 ] || cat "$work/err"
"$bin/statement-rows" --erp "$work/erp" --user demo --line 1 --from 2024-03-01 --to 2024-03-31 >"$work/rows.csv"
pdftotext -layout "$work/statement.pdf" "$work/statement.txt"
python3 "$src/tests/host/check_statement.py" "$work/rows.csv" "$work/statement.txt"
check "printed statement matches statement-rows" $?

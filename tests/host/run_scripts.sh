#!/usr/bin/env bash
# Runs erp-host scripts on a seeded ERP database and checks what they print and produce.
set -euo pipefail
bin=$1/bin
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ERP_DB_ROLE_PASSWORD=TESTROLE FRETES_ROLE_PASSWORD=TESTROLE
"$bin/erp-db" create "$work/erp" >/dev/null
"$bin/erp-db" seed "$work/erp" --orders 400 --seed 11 --from 2024-03-01 --days 30 >/dev/null 2>&1

failures=0
check() { # name, condition-result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
run() { # script file -> stdout in $work/out, status in $status
  set +e
  "$bin/erp-host" --erp "$work/erp" --user demo --script "$1" >"$work/out" 2>"$work/err"
  status=$?
  set -e
}

# The sample script: modal and non-modal report windows, a language switch, a clean exit.
run "$src/examples/demo.script"
check "sample script exits 0" $([ "$status" = 0 ]; echo $?)
[ "$status" = 0 ] || cat "$work/err"

# A failing line stops the script with status 1 and says which line failed.
printf 'report nonmodal\nexpect F_RDemonstrativoFreteCompraMateriaPrima Nada\nclose\n' >"$work/fail.script"
run "$work/fail.script"
check "a failing expect exits 1" $([ "$status" = 1 ]; echo $?)
check "the failing line is named" $(grep -q "line 2 failed" "$work/err"; echo $?)

# The clock warning is a message box, printed in script mode.
printf 'report modal\n' >"$work/clock.script"
FRETES_DB_CLOCK_SKEW=11000 run "$work/clock.script"
check "clock warning shown" $(grep -qx "message: Warning | Data/hora do servidor é muito diferente do computador local." "$work/out"; echo $?)

for extra in "$src"/tests/host/*.check.sh; do
  [ -e "$extra" ] || continue
  # shellcheck source=/dev/null
  . "$extra"
done

[ "$failures" = 0 ]

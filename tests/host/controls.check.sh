# Sourced by run_scripts.sh: the script's `type` verb goes through the numeric edit's own key handling, and
# a code field holding text that is not a number ends the action in the error window, which shows the
# database's translation of the message.
cat >"$work/controls.script" <<'SCRIPT'
report modal
type EdtTransportador 1a2,5
expect EdtTransportador 125
set NumEditFornecedor 12a
click B_Visualiza
expect F_Erro Mensagem
expect Memo1 Valor informado não é um número válido.
key Memo1 Return
click B_Sair
SCRIPT
run "$work/controls.script"
check "controls script exits 0" $([ "$status" = 0 ]; echo $?)
[ "$status" = 0 ] || cat "$work/err"
check "refused keys beep" $([ "$(grep -c '^beep$' "$work/out")" = 2 ]; echo $?)

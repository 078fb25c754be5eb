/*
 * The ERP's lot and parameter routines for the PostgreSQL stand-in, loaded by the server. The statement
 * calls them once for each lot it totals; in PL/pgSQL each call started the executor anew for its one
 * lookup, which cost most of the statement's time on PostgreSQL. Here each is an index lookup of its
 * own, as the SQLite stand-in's routines are. They answer as the PL/pgSQL ones did (see PgSchema.cpp,
 * which keeps those for a server that cannot load this library):
 *   - a Null argument: the weights 0, the parameters Null;
 *   - an id with a fraction names no row: the weights 0, the parameters Null;
 *   - an id past bigint's range: bigint's own error, as the cast raised it.
 * The tables are read under the calling statement's snapshot, and stay locked to the end of its
 * transaction, as the executor would leave them.
 */
#include "postgres.h"

#include "access/genam.h"
#include "access/stratnum.h"
#include "access/table.h"
#include "access/tableam.h"
#include "catalog/namespace.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/numeric.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(erp_peso_vivo_lote);
PG_FUNCTION_INFO_V1(erp_peso_carcaca_lote);
PG_FUNCTION_INFO_V1(erp_aliquota_funrural_pecuarista);
PG_FUNCTION_INFO_V1(erp_valor_fundesa_cabeca);

/* A table read through one of its indexes, and the column read; found once for each call site of a
 * statement. */
typedef struct Lookup {
    Oid table;
    Oid index;
    AttrNumber column;
} Lookup;

static Oid relationOf(const char* name)
{
    const Oid schema = get_namespace_oid("qorva_pec", false);
    const Oid relation = get_relname_relid(name, schema);
    if (!OidIsValid(relation))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("relation \"qorva_pec.%s\" does not exist", name)));
    return relation;
}

static void find(Lookup* l, const char* table, const char* index, const char* column)
{
    l->table = relationOf(table);
    l->index = relationOf(index);
    l->column = get_attnum(l->table, column);
    if (l->column == InvalidAttrNumber)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" of relation \"qorva_pec.%s\" does not exist", column, table)));
}

/* Whether a numeric argument is a whole number: an id with a fraction names no row. */
static bool whole(Datum n) { return DatumGetBool(DirectFunctionCall2(numeric_eq, n, DirectFunctionCall2(numeric_trunc, n, Int32GetDatum(0)))); }

/* The id a whole numeric argument names; past bigint's range, the cast's own error. */
static int64 idOf(Datum n) { return DatumGetInt64(DirectFunctionCall1(numeric_int8, n)); }

/* Calls `row` for each row of the index whose key columns equal `keys`, until it returns false. */
typedef bool (*RowFn)(TupleTableSlot* slot, void* context);

static void scan(const Lookup* l, ScanKey keys, int nkeys, RowFn row, void* context)
{
    Relation heap = table_open(l->table, AccessShareLock);
    Relation index = index_open(l->index, AccessShareLock);
    IndexScanDesc scan;
    TupleTableSlot* slot;
    int i;
    /* Each key compares in its column's own collation, which the open index tells. */
    for (i = 0; i < nkeys; ++i)
        keys[i].sk_collation = index->rd_indcollation[keys[i].sk_attno - 1];
    scan = index_beginscan(heap, index, GetActiveSnapshot(), nkeys, 0);
    index_rescan(scan, keys, nkeys, NULL, 0);
    slot = table_slot_create(heap, NULL);
    while (index_getnext_slot(scan, ForwardScanDirection, slot))
        if (!row(slot, context))
            break;
    ExecDropSingleTupleTableSlot(slot);
    index_endscan(scan);
    index_close(index, NoLock);
    table_close(heap, NoLock);
}

static void keyEquals(ScanKey key, AttrNumber column, RegProcedure equal, Datum value)
{
    ScanKeyEntryInitialize(key, 0, column, BTEqualStrategyNumber, InvalidOid, InvalidOid, equal, value);
}

typedef struct Sum {
    AttrNumber column;
    Datum total;
} Sum;

static bool addRow(TupleTableSlot* slot, void* context)
{
    Sum* s = (Sum*)context;
    bool null;
    const Datum v = slot_getattr(slot, s->column, &null);
    if (!null)
        s->total = DirectFunctionCall2(numeric_add, s->total, v);
    return true;
}

/* The sum of a weight column over the lot's animals of one sex; 0 when none. */
static Datum lotWeight(FunctionCallInfo fcinfo, const char* column)
{
    Lookup* l = (Lookup*)fcinfo->flinfo->fn_extra;
    Sum sum;
    ScanKeyData keys[2];
    if (l == NULL) {
        l = (Lookup*)MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof(Lookup));
        find(l, "animal_abate", "animal_abate_lote", column);
        fcinfo->flinfo->fn_extra = l;
    }
    sum.column = l->column;
    sum.total = DirectFunctionCall1(int8_numeric, Int64GetDatum(0));
    if (PG_ARGISNULL(0) || PG_ARGISNULL(1) || !whole(PG_GETARG_DATUM(0)))
        return sum.total;
    keyEquals(&keys[0], 1, F_INT8EQ, Int64GetDatum(idOf(PG_GETARG_DATUM(0))));
    keyEquals(&keys[1], 2, F_TEXTEQ, PG_GETARG_DATUM(1));
    scan(l, keys, 2, addRow, &sum);
    return sum.total;
}

Datum erp_peso_vivo_lote(PG_FUNCTION_ARGS) { PG_RETURN_DATUM(lotWeight(fcinfo, "peso_vivo")); }

Datum erp_peso_carcaca_lote(PG_FUNCTION_ARGS) { PG_RETURN_DATUM(lotWeight(fcinfo, "peso_carcaca")); }

typedef struct Value {
    AttrNumber column;
    bool found;
    bool null;
    Datum value;
} Value;

static bool takeRow(TupleTableSlot* slot, void* context)
{
    Value* v = (Value*)context;
    const Form_pg_attribute attribute = TupleDescAttr(slot->tts_tupleDescriptor, v->column - 1);
    const Datum value = slot_getattr(slot, v->column, &v->null);
    /* The row's value lies in the table's buffer, which the scan lets go of. */
    v->value = v->null ? (Datum)0 : datumCopy(value, attribute->attbyval, attribute->attlen);
    v->found = true;
    return false; /* the index is unique */
}

/* A value read through a unique index; false when there is no row, or its value is Null. */
static bool valueOf(const Lookup* l, ScanKey keys, int nkeys, Datum* value)
{
    Value v;
    v.column = l->column;
    v.found = false;
    scan(l, keys, nkeys, takeRow, &v);
    if (!v.found || v.null)
        return false;
    *value = v.value;
    return true;
}

/* The company of a purchase order; false when there is no such order. */
static bool companyOf(const Lookup* order, int64 id, Datum* company)
{
    ScanKeyData key;
    keyEquals(&key, 1, F_INT8EQ, Int64GetDatum(id));
    return valueOf(order, &key, 1, company);
}

/* What one call site keeps: the orders' table, and the parameter table it reads. */
typedef struct Parameter {
    Lookup order;
    Lookup parameter;
} Parameter;

static Parameter* parameterOf(FunctionCallInfo fcinfo, const char* table, const char* index, const char* column)
{
    Parameter* p = (Parameter*)fcinfo->flinfo->fn_extra;
    if (p == NULL) {
        p = (Parameter*)MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof(Parameter));
        find(&p->order, "ordem_compra_gado", "ordem_compra_gado_pkey", "codigo_empresa");
        find(&p->parameter, table, index, column);
        fcinfo->flinfo->fn_extra = p;
    }
    return p;
}

/* The purchase order's company's Funrural rate; Null when there is none. */
Datum erp_aliquota_funrural_pecuarista(PG_FUNCTION_ARGS)
{
    const Parameter* p = parameterOf(fcinfo, "parametros", "parametros_pkey", "aliquota_funrural");
    ScanKeyData key;
    Datum company, rate;
    if (PG_ARGISNULL(0) || !whole(PG_GETARG_DATUM(0)) || !companyOf(&p->order, idOf(PG_GETARG_DATUM(0)), &company))
        PG_RETURN_NULL();
    keyEquals(&key, 1, F_INT8EQ, company);
    if (!valueOf(&p->parameter, &key, 1, &rate))
        PG_RETURN_NULL();
    PG_RETURN_DATUM(rate);
}

/* The Fundesa value per head of a species for the purchase order's company; Null when there is none. */
Datum erp_valor_fundesa_cabeca(PG_FUNCTION_ARGS)
{
    const Parameter* p = parameterOf(fcinfo, "fundesa_especie", "fundesa_especie_pkey", "valor_cabeca");
    ScanKeyData keys[2];
    Datum company, value;
    int64 species;
    /* Both ids are checked before either is cast, as the PL/pgSQL routine did. */
    if (PG_ARGISNULL(0) || PG_ARGISNULL(1) || !whole(PG_GETARG_DATUM(0)) || !whole(PG_GETARG_DATUM(1)))
        PG_RETURN_NULL();
    species = idOf(PG_GETARG_DATUM(1));
    if (!companyOf(&p->order, idOf(PG_GETARG_DATUM(0)), &company))
        PG_RETURN_NULL();
    keyEquals(&keys[0], 1, F_INT8EQ, company);
    keyEquals(&keys[1], 2, F_INT8EQ, Int64GetDatum(species));
    if (!valueOf(&p->parameter, keys, 2, &value))
        PG_RETURN_NULL();
    PG_RETURN_DATUM(value);
}

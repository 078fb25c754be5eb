// The engine functions of adapted statements as a SQLite loadable extension, so that a statement printed
// as the engine runs it also runs in the sqlite3 shell:  .load <lib>/libbde_dialect bde_dialect_init
#include <sqlite3ext.h>

namespace {
SQLITE_EXTENSION_INIT1
}

#include "detail/DialectFunctions.inc"

extern "C" __attribute__((visibility("default"))) int bde_dialect_init(sqlite3* db, char** errmsg, const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    const int rc = registerDialectFunctions(db);
    if (rc != SQLITE_OK && errmsg)
        *errmsg = sqlite3_mprintf("cannot register the dialect functions");
    return rc;
}

// A library that passes for the module but lacks some of its exports: the host must name what is missing
// and stop, without calling what is not there.
#include "demonstrativo_fretes.h"

extern "C" {

#ifdef WITH_DBSYNC
__attribute__((visibility("default"))) void FRETES_CALL DBSync(uint32_t, uint32_t, uint32_t) { }
#endif

#ifdef WITH_REPORT
__attribute__((visibility("default"))) void FRETES_CALL Ex_F_RDemonstrativoFreteCompraMateriaPrima(uint32_t, uint8_t) { }
#endif

#ifdef WITH_LIBEXIT
__attribute__((visibility("default"))) void FRETES_CALL LibExit(void) { }
#endif

} // extern "C"

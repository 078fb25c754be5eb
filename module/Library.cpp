// The library's entry: unit initialisation and the load routine when the host loads it, finalisation when
// it unloads, and the three exports.
#include "demonstrativo_fretes.h"

#include "Module.h"

#include <QApplication>
#include <cstdio>

// Process attach: every unit, then the load routine. The host has its QApplication before it loads us.
__attribute__((constructor)) static void moduleAttach()
{
    fretes::initializeUnits();
    if (!QApplication::instance()) {
        std::fprintf(stderr, "demonstrativo_fretes: loaded without a QApplication; no windows can be created\n");
        return;
    }
    fretes::loadModule();
}

__attribute__((destructor)) static void moduleDetach()
{
    fretes::unloadModule();
    fretes::finalizeUnits();
}

extern "C" {

__attribute__((visibility("default"))) void FRETES_CALL DBSync(uint32_t, uint32_t handle, uint32_t) { fretes::DBSync(handle); }

__attribute__((visibility("default"))) void FRETES_CALL Ex_F_RDemonstrativoFreteCompraMateriaPrima(uint32_t, uint8_t modal) { fretes::openReport(modal != 0); }

__attribute__((visibility("default"))) void FRETES_CALL LibExit(void) { fretes::LibExit(); }

} // extern "C"

/* The freight statement module's exports, for hosts that load it at run time (dlopen + dlsym).
 *
 * Calling order: load the library; DBSync (before the first report, and whenever the host hands its
 * connection over anew); any number of Ex_F_RDemonstrativoFreteCompraMateriaPrima calls; LibExit once;
 * unload. Arguments are 32-bit values; the ignored ones may hold anything. On 32-bit x86 the exports take
 * their arguments in registers (EAX, EDX, ECX); elsewhere they use the platform's C convention.
 * Exceptions raised inside an export (C++ exceptions derived from std::exception) reach the caller.
 */
#ifndef DEMONSTRATIVO_FRETES_H
#define DEMONSTRATIVO_FRETES_H

#include <stdint.h>

#if defined(__i386__)
#define FRETES_CALL __attribute__((regparm(3)))
#else
#define FRETES_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Hands over the host's open database handle (a handle of the engine's session "Default") and the
 * session settings the host wrote into the session parameter table. */
void FRETES_CALL DBSync(uint32_t ignored1, uint32_t handle, uint32_t ignored3);
typedef void(FRETES_CALL* DBSyncProc)(uint32_t, uint32_t, uint32_t);

/* Opens the freight statement window; modal: 0 = non-modal, any other value = modal. */
void FRETES_CALL Ex_F_RDemonstrativoFreteCompraMateriaPrima(uint32_t ignored1, uint8_t modal);
typedef void(FRETES_CALL* ExReportProc)(uint32_t, uint8_t);

/* Releases the module-wide objects; call once before unloading. */
void FRETES_CALL LibExit(void);
typedef void(FRETES_CALL* LibExitProc)(void);

#ifdef __cplusplus
}
#endif

#endif

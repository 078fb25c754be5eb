/*
 * Registers the compiled-in Qt resources through a function outside any namespace, as
 * Q_INIT_RESOURCE requires.
 */
#include "Resources.h"

#include <QtGlobal>

static void initQrc() { Q_INIT_RESOURCE(fretes_resources_qrc); }

namespace fretes {
void initResources() { initQrc(); }
} // namespace fretes

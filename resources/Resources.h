#pragma once

namespace fretes {
// Makes the module's compiled-in layout data available (idempotent).
void initResources();
} // namespace fretes

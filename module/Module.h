// The module's life cycle behind its exports, callable directly by tests.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace fretes {

// Unit initialisation in the declared unit order, and finalisation in reverse.
void initializeUnits();
void finalizeUnits();

// The load routine: the module's resources, the component suite's start, the five module-wide objects
// (F_PesquisaGlobal, F_PesquisaGlobal2, F_PesquisaGlobal5, F_Erro, DataModule_Library, in that order)
// and the short date format.
void loadModule();
// Destroys the application object and whatever it still owns (module unload).
void unloadModule();
bool suiteStarted();

void DBSync(std::uint32_t handle);
void openReport(bool modal);
void LibExit();

// Called as each module-wide object is destroyed by LibExit (name), and when the suite is finalised
// ("suite"). For checking the order.
extern std::function<void(const QString&)> onRelease;

} // namespace fretes

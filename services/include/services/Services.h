// Start and end of the service declarations: the module's load routine calls servicesInitialize(),
// its unload servicesFinalize(). Initialisation runs every declaring unit in unit order; each unit
// keeps an initialisation counter and registers its interfaces and types only when entered the
// first time. Finalisation steps the counters back; nothing is unregistered.
#pragma once

#include <QString>
#include <QStringList>

namespace services {

void servicesInitialize();
void servicesFinalize();

// The declaring units, in unit order.
QStringList serviceUnits();
// A unit's initialisation counter (0 when never initialised or finalised again; -1 for an unknown unit).
int unitInitCount(const QString& unit);
// Runs one unit's initialisation on its own (the counter rule applies).
void initializeUnit(const QString& unit);
void finalizeUnit(const QString& unit);

// Problems found in the catalogue compiled into the library; empty when it is sound.
QStringList catalogErrors();

} // namespace services

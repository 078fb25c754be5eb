/*
 * Puts the built-in catalogue's units into the soap registries and counts the starts of each. The
 * first initializeUnit() of a unit registers it and later ones only count; finalizeUnit() lowers
 * the count and leaves the registries as they are. The counts are shared by the whole process and
 * are read and changed under one lock.
 */
#include "services/Services.h"
#include "services/Catalog.h"

#include <soap/InvRegistry.h>
#include <soap/TypeRegistry.h>

#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace services {

namespace {

QMutex& countersLock()
{
    static QMutex lock;
    return lock;
}

std::map<QString, int>& counters()
{
    static std::map<QString, int> map;
    return map;
}

} // namespace

QStringList serviceUnits()
{
    QStringList names;
    for (const auto& u : builtinCatalog().units)
        names << u->name;
    return names;
}

int unitInitCount(const QString& unit)
{
    // -1 means the catalogue has no such unit, 0 that the unit exists but is not started.
    if (!builtinCatalog().unit(unit))
        return -1;
    QMutexLocker locker(&countersLock());
    const auto it = counters().find(unit);
    return it == counters().end() ? 0 : it->second;
}

void initializeUnit(const QString& unit)
{
    const UnitDecl* u = builtinCatalog().unit(unit);
    if (!u)
        return;
    {
        QMutexLocker locker(&countersLock());
        if (counters()[unit]++ != 0)
            return;
    }
    registerUnit(*u, soap::InvRegistry(), soap::RemTypeRegistry());
}

void finalizeUnit(const QString& unit)
{
    QMutexLocker locker(&countersLock());
    const auto it = counters().find(unit);
    // The count stops at zero, so a surplus finalize cannot make the next initializeUnit() skip
    // the registration.
    if (it != counters().end() && it->second > 0)
        --it->second;
}

void servicesInitialize()
{
    // The platform's registries (with the built-in XML Schema types) exist before any unit runs.
    (void)soap::InvRegistry();
    (void)soap::RemTypeRegistry();
    for (const auto& u : builtinCatalog().units)
        initializeUnit(u->name);
}

void servicesFinalize()
{
    const auto& units = builtinCatalog().units;
    // Units are released in the reverse of the order they were started in.
    for (auto it = units.rbegin(); it != units.rend(); ++it)
        finalizeUnit((*it)->name);
}

QStringList catalogErrors() { return builtinCatalog().errors; }

} // namespace services

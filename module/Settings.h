// The module's settings. Values come from the environment first, then from the settings file named by
// FRETES_SETTINGS (INI), section [Database]:
//   FRETES_SERVER_NAME   / ServerName    the ERP database server (the embedded engine: its folder)
//   FRETES_DB_PASSWORD   / Password      the password of the module's own database account
//   FRETES_ROLE_PASSWORD / RolePassword  the password of the application role QORVA_USER
// Passwords are never logged or shown.
#pragma once

#include <QString>

namespace fretes {

QString setting(const char* envName, const char* iniKey);

} // namespace fretes

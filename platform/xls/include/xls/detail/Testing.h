// Fault injection for tests of the save path: the hook runs after the workbook has been written to its
// temporary file and before that file replaces the target. Throwing from it makes the save fail there.
#pragma once

#include <QString>
#include <functional>

namespace xls::detail {

using SaveHook = std::function<void(const QString& temporaryPath)>;
// Installs the hook (an empty function removes it); returns the previous one.
SaveHook setSaveHookForTesting(SaveHook hook);

} // namespace xls::detail

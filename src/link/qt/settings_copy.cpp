/*
 * Each function picks its store when compiled: the registry key on Windows, a registry-format file
 * in the user's configuration folder elsewhere; nothing is caught here, so an error from either
 * store reaches the caller.
 */
#include "link/qt/settings_copy.h"

#include "link/registry_copy.h"
#ifdef _WIN32
#include "link/registry_win.h"
#endif

#include <QFile>
#include <QStandardPaths>

namespace kavrel {

std::string SettingsCopyFolder() {
    return QFile::encodeName(
               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .toStdString();
}

void StoreSettingsCopy(const PortSettings& settings) {
#ifdef _WIN32
    SaveRegistryKey(settings);
#else
    SaveRegistryCopy(SettingsCopyFolder(), settings);
#endif
}

void LoadSettingsCopy(PortSettings& settings) {
#ifdef _WIN32
    LoadRegistryKey(settings);
#else
    LoadRegistryCopy(SettingsCopyFolder(), settings);
#endif
}

} // namespace kavrel

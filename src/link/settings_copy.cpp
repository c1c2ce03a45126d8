/*
 * Stores and loads the registry copy of the settings in the generic configuration folder Qt
 * reports, with its path encoded as Qt encodes file names.
 */
#include "link/settings_copy.h"

#include "link/registry_copy.h"

#include <QFile>
#include <QStandardPaths>

namespace kavrel {

std::string SettingsCopyFolder() {
    return QFile::encodeName(
               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .toStdString();
}

void StoreSettingsCopy(const PortSettings& settings) {
    SaveRegistryCopy(SettingsCopyFolder(), settings);
}

void LoadSettingsCopy(PortSettings& settings) {
    LoadRegistryCopy(SettingsCopyFolder(), settings);
}

} // namespace kavrel

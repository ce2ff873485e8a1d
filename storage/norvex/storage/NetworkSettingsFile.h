#pragma once

#include "norvex/net/NetworkSettings.h"

#include <QString>

namespace norvex::storage {

// The network settings live in a file of their own, Network.ini, beside
// Verification.ini (the same place rules, SettingsLocation.h), readable by
// the user only where the system allows: it may hold a proxy password.
QString networkSettingsFilePath();

// The stored settings; the defaults for a file that does not exist yet.
// Throws SettingsDamagedError for a file that cannot be read as settings.
net::NetworkSettings readNetworkSettings();

// Replaces the file as a whole; the old file stays when the new one cannot
// be written (SettingsError).
void saveNetworkSettings(const net::NetworkSettings &settings);

} // namespace norvex::storage

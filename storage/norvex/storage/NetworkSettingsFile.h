#pragma once

#include "norvex/net/NetworkSettings.h"

#include <QString>

namespace norvex::storage {

// The network settings live in a file of their own, Network.ini, beside
// Verification.ini (the same place rules, SettingsLocation.h), readable by
// the user only where the system allows: it may hold a proxy password.
QString networkSettingsFilePath();

// The stored settings; the defaults for a file that does not exist yet (and
// for any key the file lacks). Throws SettingsDamagedError for a file that
// cannot be read as settings (a line that is not key=value, an invalid proxy
// or number, over kMaxSettingsFileSize) and SettingsUnreadableError when what
// stands there cannot be read as a file; callers then go on with defaults.
net::NetworkSettings readNetworkSettings();

// Replaces the file as a whole, keeping keys it does not know (a damaged
// file is replaced outright); the old file stays when the new one cannot be
// written (SettingsError). Retries and waits are stored within the bounds a
// read accepts (at most 10 retries, 3600 s).
void saveNetworkSettings(const net::NetworkSettings &settings);

} // namespace norvex::storage

#pragma once

#include "norvex/engine/EngineSettings.h"

#include <QString>

namespace norvex::storage {

// The back-end settings (orders per hop, the Baidu open API's appid and key,
// the chat model's address, key, model, instruction and piece length) live
// in Engines.ini beside Network.ini: the same folder, the same owner-only
// rights (it holds keys), the same rules for damage and failed writes.
QString engineSettingsFilePath();

// The stored settings; the defaults for a file or key that is missing.
// Throws SettingsDamagedError / SettingsUnreadableError like
// readNetworkSettings(); the message never shows a key.
engine::EngineSettings readEngineSettings();

// Replaces the file as a whole, keeping keys it does not know; the old file
// stays when the new one cannot be written (SettingsError).
void saveEngineSettings(const engine::EngineSettings &settings);

} // namespace norvex::storage

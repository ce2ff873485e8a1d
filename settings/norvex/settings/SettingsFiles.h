#pragma once

#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/ProtectedTerms.h"
#include "norvex/net/NetworkSettings.h"

#include <QString>

// The settings files beside Verification.ini (the same place rules,
// storage/SettingsLocation.h): Network.ini (routes, retries, the batch's
// block wait), Engines.ini (back-end orders, the Baidu open API's appid
// and key, the chat model) and Protection.ini (the terms every rewrite keeps
// as written, and whether numbers and dates or addresses and Latin words are
// kept too). All are "key=value" lines under one heading, readable and
// editable by hand, and all go through the one reader, the one
// set of checks and the one atomic, owner-only write below.
namespace norvex::settings {

QString networkSettingsFilePath();
QString engineSettingsFilePath();
QString protectionSettingsFilePath();

// The stored settings; the defaults for a file that does not exist yet (and
// for any key it lacks). Throws SettingsDamagedError for a file that cannot
// be read as settings (a line that is not key=value, a value its key does
// not accept, over storage::kMaxSettingsFileSize) and SettingsUnreadableError
// when what stands there cannot be read as a file. A message names the file
// by its path, never a value from it (they hold keys and passwords).
net::NetworkSettings readNetworkSettings();
engine::EngineSettings readEngineSettings();
engine::TermProtection readProtectionSettings();

// Replaces the file as a whole, keeping keys this version does not know (a
// damaged file is replaced outright). The file is its owner's alone from its
// first byte; every write is checked and the old file stays when the new one
// cannot be written (SettingsError). Numbers are stored within the bounds a
// read accepts, so that a save always reads back.
void saveNetworkSettings(const net::NetworkSettings &settings);
void saveEngineSettings(const engine::EngineSettings &settings);
void saveProtectionSettings(const engine::TermProtection &protection);

} // namespace norvex::settings

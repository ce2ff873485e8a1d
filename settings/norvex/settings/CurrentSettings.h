#pragma once

#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/RewriteContext.h"
#include "norvex/net/NetworkSettings.h"

// The settings the next action of this process starts with: set at start-up
// as layered() builds them, and again when a settings dialog is saved. Only
// the front ends read them, once per action (a single rewrite, a batch run,
// a command), into the action's RewriteContext; nothing under them reads
// this, so a dialog saved during a batch counts from the next run.
namespace norvex::settings {

engine::RunSettings currentSettings();
void setCurrentNetworkSettings(const net::NetworkSettings &network);
void setCurrentEngineSettings(const engine::EngineSettings &engines);
void setCurrentProtection(const engine::TermProtection &protection);

} // namespace norvex::settings

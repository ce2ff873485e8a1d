#pragma once

namespace norvex::app {

// The network settings every request of the window uses: the settings file
// (a damaged or unreadable one: a console line, then the defaults), with
// NORVEX_PROXY over it. Called once at start, before the window opens.
void applyStoredNetworkSettings();

// The back-end settings likewise: Engines.ini (damaged or unreadable: a
// console line, then the defaults), with the NORVEX_LLM_* and NORVEX_BAIDU_*
// variables over it (engine::withEnvironment).
void applyStoredEngineSettings();

} // namespace norvex::app

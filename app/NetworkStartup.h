#pragma once

namespace norvex::app {

// The network settings every request of the window uses: the settings file
// (a damaged or unreadable one: a console line, then the defaults), with
// NORVEX_PROXY over it. Called once at start, before the window opens.
void applyStoredNetworkSettings();

// The back-end settings likewise: Engines.ini (damaged or unreadable: a
// console line, then the defaults), with NORVEX_LLM_URL, NORVEX_LLM_KEY and
// NORVEX_LLM_MODEL over it.
void applyStoredEngineSettings();

} // namespace norvex::app

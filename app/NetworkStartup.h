#pragma once

namespace norvex::app {

// The network settings every request of the window uses, as
// settings::layeredNetworkSettings() gives them: Network.ini (a damaged or
// unreadable one: a console line naming it, then the defaults) with
// NORVEX_PROXY over it (one that cannot be read: a console line, then it is
// left out). Called once at start, before the window opens.
void applyStoredNetworkSettings();

// The back-end settings likewise: Engines.ini (damaged or unreadable: a
// console line, then the defaults), with the NORVEX_LLM_* and NORVEX_BAIDU_*
// variables over it.
void applyStoredEngineSettings();

// The protected terms likewise: Protection.ini (damaged or unreadable: a
// console line, then none).
void applyStoredProtection();

} // namespace norvex::app

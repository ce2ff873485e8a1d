#pragma once

#include "norvex/engine/Backends.h"

#include <QString>

#include <optional>

namespace norvex::app {

// The console line for a hop that passed over a back-end:
// "Google 中→英：web 未成功（原因），由 gtx 完成". None for a hop its first
// back-end served: that is the ordinary case and not worth a line.
std::optional<QString> hopOutcomeLine(const engine::HopOutcome &outcome);

} // namespace norvex::app

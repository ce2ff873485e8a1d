#pragma once

#include <QString>

#include <exception>

namespace norvex::app {

// What the output box shows for a single rewrite that failed: "AI写作失败！",
// and below it, when the failure has a sentence (engine::failureInChinese:
// a service's failure, an unreadable or empty reply, the signing script),
// what happened and what to do, in Chinese.
QString rewriteFailureText(const std::exception_ptr &failure);

} // namespace norvex::app

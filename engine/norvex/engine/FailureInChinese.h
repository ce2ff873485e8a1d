#pragma once

#include <QString>

#include <exception>

namespace norvex::engine {

// What a failed rewrite tells a person, in Chinese: what happened and what
// to do. A service's classified failure has its sentence
// (net::explainInChinese); a broken signing script, an empty translation
// and a reply no service took the blame for get one of ours, with no
// English in it. Empty for anything else (an abort, a file, a setting),
// which its caller words itself or not at all. The window, the batch, the
// command line and the fall-over lines all take their sentence from here.
QString failureInChinese(const std::exception_ptr &failure);

} // namespace norvex::engine

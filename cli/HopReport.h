#pragma once

#include "norvex/engine/Backends.h"

#include <QSet>
#include <QString>

#include <functional>

namespace norvex::cli {

// Says on a stream when a hop was served only after passing over a back-end,
// once per distinct (hop, served, passed-over back-ends) within an article:
// a long article's many pieces would otherwise repeat the same line.
class HopReport {
public:
    // say prints one or more lines (without their final line break).
    explicit HopReport(std::function<void(const QString &)> say) : m_say(std::move(say)) {}

    void heard(const engine::HopOutcome &outcome);
    // A new article: what was said for the last one may be said again.
    void startArticle() { m_said.clear(); }

private:
    std::function<void(const QString &)> m_say;
    QSet<QString> m_said;
};

// "Google 中→英" as the current language names it ("Google zh→en").
QString localHopName(const QString &hop);
// The line for an outcome that passed something over; empty otherwise.
QString hopOutcomeLine(const engine::HopOutcome &outcome);

} // namespace norvex::cli

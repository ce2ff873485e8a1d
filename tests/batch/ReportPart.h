#pragma once

#include "norvex/batch/BatchEvent.h"

#include <QString>
#include <QStringList>

namespace norvex::batch {

// The tests of what happens to each article compare events and folders as
// they were before runs wrote reports; the report's part of the end event,
// the run's tally and the report file itself are checked by their own tests.
inline BatchEvent withoutReportPart(BatchEvent event)
{
    if (event.kind == BatchEvent::Kind::end) {
        const BatchEvent plain = BatchEvent::makeEnd(event.stopped);
        event.reportPath = plain.reportPath;
        event.reportProblem = plain.reportProblem;
        event.writtenCount = plain.writtenCount;
        event.failedCount = plain.failedCount;
        event.averageOriginalityTenths = plain.averageOriginalityTenths;
        event.tooLongCount = plain.tooLongCount;
        event.blankCount = plain.blankCount;
        event.skippedCount = plain.skippedCount;
        event.notStartedCount = plain.notStartedCount;
        event.passCount = plain.passCount;
    }
    return event;
}

inline bool isReportName(const QString &name)
{
    return name.startsWith(QStringLiteral("NorvexAI-报告-")) && name.endsWith(QStringLiteral(".csv"));
}

inline QStringList withoutReports(QStringList names)
{
    names.erase(std::remove_if(names.begin(), names.end(), isReportName), names.end());
    return names;
}

} // namespace norvex::batch

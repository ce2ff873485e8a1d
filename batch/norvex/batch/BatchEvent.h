#pragma once

#include <QMetaType>
#include <QString>

namespace norvex::batch {

// What a batch worker tells the window. A plain value: each event is whole
// in itself and is copied across the queued connection.
// What follows an article's name in a notice.
inline const QString kOverLengthSuffix = QStringLiteral("   长度超过限制");
inline const QString kFailedSuffix = QStringLiteral("啊哦,失败了...");

struct BatchEvent {
    enum class Kind {
        progress,    // an article was written: titles, total, done
        notice,      // an article was too long or failed: text
        end,         // the run is over
        not_path,    // a folder path is not set; the run ends without end
        start_failed // settings or a folder could not be read: text; no end follows
    };

    Kind kind = Kind::end;
    QString titles; // progress: written names, newest first, each followed by "\n"
    int total = 0;  // progress: number of pending names
    int done = 0;   // progress: number written so far
    QString text;   // notice / start_failed

    static BatchEvent makeProgress(QString titles, int total, int done);
    static BatchEvent makeNotice(QString text);
    static BatchEvent makeEnd();
    static BatchEvent makeNotPath();
    static BatchEvent makeStartFailed(QString text);

    friend bool operator==(const BatchEvent &, const BatchEvent &) = default;
};

} // namespace norvex::batch

Q_DECLARE_METATYPE(norvex::batch::BatchEvent)

#pragma once

#include <QMetaType>
#include <QString>

namespace norvex::batch {

// What follows an article's name in a notice.
inline const QString kOverLengthSuffix = QStringLiteral("   长度超过限制");
inline const QString kFailedSuffix = QStringLiteral("啊哦,失败了...");

// What a batch worker tells the window. A small plain value copied across the
// queued connection: a progress event names only the article just written, so
// its size and the cost of showing it stay the same however long the run is.
// The list of names written so far is kept by whoever displays the run.
struct BatchEvent {
    enum class Kind {
        progress,    // an article was written: name, total, done
        notice,      // an article was too long or failed: text
        end,         // the run is over
        not_path,    // a folder path is not set; the run ends without end
        start_failed // settings or a folder could not be read: text; no end follows
    };

    Kind kind = Kind::end;
    QString name;  // progress: the name of the article just written
    int total = 0; // progress: number of pending names
    int done = 0;  // progress: number written so far
    QString text;  // notice / start_failed

    static BatchEvent makeProgress(QString name, int total, int done);
    static BatchEvent makeNotice(QString text);
    static BatchEvent makeEnd();
    static BatchEvent makeNotPath();
    static BatchEvent makeStartFailed(QString text);

    friend bool operator==(const BatchEvent &, const BatchEvent &) = default;
};

} // namespace norvex::batch

Q_DECLARE_METATYPE(norvex::batch::BatchEvent)

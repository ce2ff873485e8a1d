#pragma once

#include "norvex/engine/Originality.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

namespace norvex::batch {

// The report of one batch run: a CSV file, UTF-8 with a byte-order mark so
// that Excel opens it with the Chinese intact, one row per article the run
// touched. Each row is written and flushed as its article finishes, so a run
// that is killed still leaves a valid report of what it did.
class BatchReport {
public:
    // What happened to one article. Lengths and figures are left out (empty
    // cells) when there was nothing to measure.
    struct Row {
        QString name;
        QString mode;   // "AI1".."AI3"
        QString result; // one of the result words below
        QString reason; // a failure's reason
        std::optional<int> sourceCharacters;
        std::optional<engine::OriginalityFigures> figures; // also gives the rewrite's length
        QString services;                                  // the back-ends that served it
        double seconds = 0;
        QString note; // the originality floor: below it, rewritten once more; protected terms lost
        // Occurrences of protected terms the article held, and how many the
        // result kept as written ("12/12"; an empty cell when it held none).
        int protectedHeld = 0;
        int protectedKept = 0;
    };

    static inline const QString resultWritten = QStringLiteral("写入");
    static inline const QString resultFailed = QStringLiteral("失败");
    static inline const QString resultTooLong = QStringLiteral("过长");
    static inline const QString resultBlank = QStringLiteral("空白");
    static inline const QString resultStopped = QStringLiteral("停止");

    // "NorvexAI-报告-20261217-130501.csv" for that moment.
    static QString defaultFileName(const QDateTime &when);

    // Creates (or empties) the file and writes the byte-order mark and the
    // header line. A report never stops a run: what goes wrong with the file
    // is kept in problem(), and the counts go on.
    explicit BatchReport(const QString &path);
    // A new report in folder named for the moment; never an existing file:
    // a second run started in the same second gets "...-2.csv".
    BatchReport(const QString &folder, const QDateTime &when);
    Q_DISABLE_COPY_MOVE(BatchReport)

    // Counts the row, then writes and flushes it, unless the file already
    // failed.
    void append(const Row &row);

    // Why the file is missing or incomplete; empty while all is well.
    QString problem() const { return m_problem; }

    QString path() const { return m_file.fileName(); }
    int writtenCount() const { return m_written; }
    int failedCount() const { return m_failed; } // failed and too long
    // Average originality of the written articles, tenths of a percent, half
    // away from zero; nullopt when none was written.
    std::optional<int> averageOriginalityTenths() const;

private:
    bool open(QIODevice::OpenMode mode);
    void writeLine(const QStringList &cells);

    QFile m_file;
    QString m_problem;
    int m_written = 0;
    int m_failed = 0;
    int m_scored = 0;               // written rows with figures
    long long m_originalitySum = 0; // tenths, over those
};

// One CSV cell as RFC 4180 wants it: quoted, with quotes doubled, when it
// holds a comma, a quote or a line break; as it is otherwise. A text that
// starts with =, +, -, @, a tab or a carriage return gets a leading ' first,
// so that no spreadsheet reads it as a formula.
QString csvCell(const QString &text);

} // namespace norvex::batch

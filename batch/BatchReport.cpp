/*
 * Writes a CSV report of a batch, one row per article, as UTF-8 with a byte order mark and CRLF
 * line ends. A constructor opens the file and writes the header. append counts written, failed and
 * scored articles and writes a row, and averageOriginalityTenths is worked out from those counts.
 * The first failed open or write is kept in m_problem, after which every later line is dropped.
 */
#include "norvex/batch/BatchReport.h"

namespace norvex::batch {
namespace {

const QStringList header{QStringLiteral("文件名"),    QStringLiteral("模式"),        QStringLiteral("结果"),
                         QStringLiteral("失败原因"),  QStringLiteral("原文字数"),    QStringLiteral("改写字数"),
                         QStringLiteral("原创度(%)"), QStringLiteral("保留原文(%)"), QStringLiteral("8字重合(%)"),
                         QStringLiteral("保护词"),    QStringLiteral("服务"),        QStringLiteral("用时(秒)"),
                         QStringLiteral("备注")};

QString optionalNumber(const std::optional<int> &value)
{
    return value ? QString::number(*value) : QString();
}

} // namespace

QString csvCell(const QString &text)
{
    // Excel and LibreOffice take a cell starting with one of these for a
    // formula (a file named "=HYPERLINK(...).txt" would run as one); a
    // leading quote makes the cell plain text and is not shown.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // A cell starting with =, +, -, @, tab or carriage return gets a leading apostrophe. Quoting
    // then follows the usual CSV rule and doubles each quote, so a"b becomes "a""b".
    const QString cell = !text.isEmpty() && formulaStarts.contains(text.front()) ? QLatin1Char('\'') + text : text;
    const bool needsQuotes = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                             cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'));
    if (!needsQuotes)
        return cell;
    QString quoted = cell;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString BatchReport::defaultFileName(const QDateTime &when)
{
    return QStringLiteral("NorvexAI-报告-%1.csv").arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

BatchReport::BatchReport(const QString &path) : m_file(path)
{
    // Truncate replaces any report already at this path.
    open(QIODevice::Truncate);
}

BatchReport::BatchReport(const QString &folder, const QDateTime &when)
{
    const QString name = defaultFileName(when);
    // Tries name.csv, then name-2.csv up to name-100.csv; NewOnly fails on an existing file, so
    // none is overwritten. The loop also ends when open fails on a file that does not exist, and
    // that failure is left in m_problem.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        m_file.setFileName(folder + QLatin1Char('/') +
                           (attempt == 1 ? name : name.chopped(4) + QStringLiteral("-%1.csv").arg(attempt)));
        m_problem.clear();
        if (open(QIODevice::NewOnly) || !m_file.exists())
            return;
    }
}

bool BatchReport::open(QIODevice::OpenMode mode)
{
    // Unbuffered: each row reaches the system in one write, nothing waits in
    // a buffer of ours when the process dies.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | mode)) {
        m_problem = QStringLiteral("cannot create %1: %2").arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    const QByteArray byteOrderMark("\xEF\xBB\xBF");
    if (m_file.write(byteOrderMark) != byteOrderMark.size()) {
        m_problem = QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
        // Returns true even though the write failed, so the constructor's loop stops: the file now
        // exists, and m_problem says why nothing more is written.
        return true;
    }
    writeLine(header);
    return true;
}

void BatchReport::append(const Row &row)
{
    // Too long counts as failed in the summary; any other result adds to neither count.
    if (row.result == resultWritten) {
        ++m_written;
        if (row.figures) {
            ++m_scored;
            m_originalitySum += row.figures->originalityTenths;
        }
    } else if (row.result == resultFailed || row.result == resultTooLong) {
        ++m_failed;
    }
    const auto percent = [&row](int engine::OriginalityFigures::*field) {
        return row.figures ? engine::percentText((*row.figures).*field) : QString();
    };
    writeLine(
        {row.name, row.mode, row.result, row.reason, optionalNumber(row.sourceCharacters),
         row.figures ? QString::number(row.figures->rewriteCharacters) : QString(),
         percent(&engine::OriginalityFigures::originalityTenths), percent(&engine::OriginalityFigures::keptTenths),
         percent(&engine::OriginalityFigures::containmentTenths),
         row.protectedHeld > 0 ? QStringLiteral("%1/%2").arg(row.protectedKept).arg(row.protectedHeld) : QString(),
         row.services, QString::number(row.seconds, 'f', 1), row.note});
}

std::optional<int> BatchReport::averageOriginalityTenths() const
{
    if (m_scored == 0)
        return std::nullopt;
    // Rounds half up: a sum of 1505 over 2 scored gives (3010 + 2) / 4 = 753.
    return static_cast<int>((2 * m_originalitySum + m_scored) / (2 * m_scored));
}

void BatchReport::writeLine(const QStringList &cells)
{
    if (!m_problem.isEmpty())
        return;
    QStringList quoted;
    quoted.reserve(cells.size());
    for (const QString &cell : cells)
        quoted.append(csvCell(cell));
    const QByteArray line = (quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
    if (m_file.write(line) != line.size() || !m_file.flush())
        m_problem = QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
}

} // namespace norvex::batch

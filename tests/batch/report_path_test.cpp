// Where a report asked for by path may go: never where it could replace an
// article, be replaced by a result, or empty a file that is not a report.

#include "norvex/batch/BatchReport.h"
#include "norvex/batch/ReportPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex::batch {
namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(ReportPathConflict, EachPlaceAgainstBothFolders)
{
    const QTemporaryDir root;
    const QString src = root.filePath(QStringLiteral("文章"));
    const QString out = root.filePath(QStringLiteral("输出"));
    const QString elsewhere = root.filePath(QStringLiteral("别处"));
    for (const QString &folder : {src, out, elsewhere})
        ASSERT_TRUE(QDir().mkpath(folder));
    writeBytes(src + QStringLiteral("/a2.txt"), "文章");
    writeBytes(out + QStringLiteral("/a1.txt"), "结果");
    writeBytes(elsewhere + QStringLiteral("/notes.txt"), "别的文件");
    writeBytes(elsewhere + QStringLiteral("/fake.csv"), "\xEF\xBB\xBFname,size\r\n");
    {
        // A report an earlier run left, as the report itself writes it.
        BatchReport earlier(elsewhere + QStringLiteral("/old.csv"));
        ASSERT_TRUE(earlier.problem().isEmpty());
    }

    using C = ReportPathConflict;
    const struct {
        QString path;
        C expected;
    } cases[] = {
        {src + QStringLiteral("/a2.txt"), C::insideSourceFolder},
        {src + QStringLiteral("/new.csv"), C::insideSourceFolder},
        {src + QStringLiteral("/sub/r.csv"), C::insideSourceFolder},
        {src, C::insideSourceFolder},
        {src.toUpper() + QStringLiteral("/r.csv"), C::insideSourceFolder},
        {out + QStringLiteral("/../文章/r.csv"), C::insideSourceFolder},
        {out + QStringLiteral("/a1.txt"), C::outputArticle},
        {out + QStringLiteral("/new.docx"), C::outputArticle},
        {out + QStringLiteral("/NEW.TXT"), C::outputArticle},
        {out, C::existingFile},
        {elsewhere + QStringLiteral("/notes.txt"), C::existingFile},
        {elsewhere + QStringLiteral("/fake.csv"), C::existingFile},
        {out + QStringLiteral("/report.csv"), C::none},
        {elsewhere + QStringLiteral("/old.csv"), C::none},
        {elsewhere + QStringLiteral("/new.txt"), C::none},
        {src + QStringLiteral("/../别处/new.csv"), C::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reportPathConflict(c.path, src, out), c.expected) << c.path.toStdString();

    // A link that leads into the source folder is the source folder.
    const QString link = root.filePath(QStringLiteral("link"));
    if (QFile::link(src, link) && QFileInfo(link).canonicalFilePath() == QFileInfo(src).canonicalFilePath()) {
        EXPECT_EQ(reportPathConflict(link + QStringLiteral("/r.csv"), src, out), C::insideSourceFolder);
        EXPECT_EQ(reportPathConflict(root.filePath(QStringLiteral("别处/r.csv")), link, out), C::none);
    }
}

} // namespace
} // namespace norvex::batch

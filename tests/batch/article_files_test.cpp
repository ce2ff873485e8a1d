/*
 * Tests the article file functions against bytes on disk: articleKind sorts names by their ending,
 * decodeTxt and encodeTxt convert between file bytes and text, and readArticle and writeArticle
 * apply them to real files. The helpers read, write and list files with plain Qt calls, so each
 * result is checked without the code under test. Decoding tries UTF-8 first, then GBK, and throws
 * EncodingError when neither reads the bytes. Writing replaces the target whole, and the tests
 * check that no temporary file is left, whether the write succeeds or fails.
 */
#include "norvex/Errors.h"
#include "norvex/batch/ArticleFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex::batch {
namespace {

// Returns the text "<missing>" when the file cannot be opened, so a missing file never equals an
// expected empty content.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Opens with Truncate, so a shorter write leaves none of the old bytes. A short write fails the
// assertion.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList entries(const QString &folder)
{
    // Hidden and system entries are listed too, so a leftover temporary file cannot hide. Sorting
    // by name keeps the list comparable with a fixed QStringList.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

struct KindCase {
    const char *name;
    ArticleKind kind;
};

// Only the text after the last dot counts, in any case. "a.txt.bak" gives none, a trailing dot or
// space gives none, and a bare ".txt" is still a txt article.
TEST(ArticleKind, TakesTheTextAfterTheLastDotInAnyCase)
{
    const KindCase cases[] = {
        {"a.txt", ArticleKind::txt},      {"文章.docx", ArticleKind::docx}, {".txt", ArticleKind::txt},
        {".docx", ArticleKind::docx},     {"a.b.c.txt", ArticleKind::txt},  {"a.txt.bak", ArticleKind::none},
        {"a.docx.txt", ArticleKind::txt}, {"a.TXT", ArticleKind::txt},      {"a.Docx", ArticleKind::docx},
        {"a.txt.", ArticleKind::none},    {"atxt", ArticleKind::none},      {"txt", ArticleKind::none},
        {"a.txt ", ArticleKind::none},    {"a.doc", ArticleKind::none},     {"a.docxx", ArticleKind::none},
        {"", ArticleKind::none},
    };
    for (const KindCase &c : cases)
        EXPECT_EQ(articleKind(QString::fromUtf8(c.name)), c.kind) << c.name;
}

struct DecodeCase {
    const char *what;
    QByteArray bytes;
    QString text;
};

// Worked line-end case: "a\r\n\r\nb\n\rc\r" turns each CR LF into one LF and each lone CR into an
// LF. That gives a, LF, LF, b, LF (from the LF), LF (from the CR), c, LF.
TEST(DecodeTxt, ReadsUtf8ThenGbkAndTurnsLineEndsIntoLineFeeds)
{
    const DecodeCase cases[] = {
        {"empty", QByteArray(), QString()},
        {"ascii", "abc", QStringLiteral("abc")},
        {"utf-8 with CR LF", "\xe4\xb8\xad\xe6\x96\x87\r\n\xe7\xac\xac\xe4\xba\x8c", QStringLiteral("中文\n第二")},
        {"lone CRs", "a\rb\r\rc", QStringLiteral("a\nb\n\nc")},
        {"mixed line ends", "a\r\n\r\nb\n\rc\r", QStringLiteral("a\n\nb\n\nc\n")},
        {"byte-order mark stays", "\xef\xbb\xbf\xe4\xb8\xad", QString(QChar(0xFEFF)) + QStringLiteral("中")},
        {"outside the BMP", "\xf0\x9f\x98\x80!", QStringLiteral("😀!")},
        {"gbk", "\xd6\xd0\xce\xc4\r\n\xb2\xe2\xca\xd4", QStringLiteral("中文\n测试")},
        // Cut-off UTF-8 at the end is not UTF-8; as GBK it is one character.
        {"truncated utf-8 read as gbk", "\xe4\xb8", QStringLiteral("涓")},
        // Overlong UTF-8 ("/" in two bytes) is refused; GBK reads it.
        {"overlong utf-8 read as gbk", "\xc0\xaf", QStringLiteral("蜡")},
    };
    for (const DecodeCase &c : cases)
        EXPECT_EQ(decodeTxt(c.bytes), c.text) << c.what;
}

// Every case here must throw; none may come back as partly decoded text.
TEST(DecodeTxt, RefusesBytesThatAreNeitherUtf8NorGbk)
{
    const QByteArray cases[] = {
        QByteArray("\xff\xfe\xfd"),
        QByteArray("ok\xff"),
        QByteArray("\xe4\xb8\xad\xe6"), // valid UTF-8, then a cut-off sequence GBK cannot read either
        QByteArray("\xff\xfe\x41\x00"), // UTF-16 with its mark
        // A NUL byte: Qt would have cut the text there.
        QByteArray("\xe5\x89\x8d\xe5\x8d\x8a\0\xe5\x90\x8e\xe5\x8d\x8a", 13),
        QByteArray("H\0e\0l\0l\0o\0", 10), // UTF-16 without its mark
        QByteArray("\0H\0i", 4),           // the same, big-endian
        QByteArray("\xd6\xd0\0", 3),       // GBK, then NUL
        QByteArray(1, '\0'),
    };
    // The bytes are shown as hex, because several cases hold NULs that would cut a printed C
    // string.
    for (const QByteArray &bytes : cases)
        EXPECT_THROW(decodeTxt(bytes), EncodingError) << bytes.toHex().constData();
}

// The inverse of decoding: no byte-order mark is added, but a U+FEFF already in the text is
// written as its three UTF-8 bytes. Each LF becomes CR LF.
TEST(EncodeTxt, WritesUtf8WithoutMarkAndEveryLineFeedAsCrLf)
{
    const std::pair<QString, QByteArray> cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("中文"), "\xe4\xb8\xad\xe6\x96\x87"},
        {QStringLiteral("a\nb\n"), "a\r\nb\r\n"},
        {QStringLiteral("\n\n"), "\r\n\r\n"},
        {QStringLiteral("😀"), "\xf0\x9f\x98\x80"},
        {QString(QChar(0xFEFF)) + QStringLiteral("x"), "\xef\xbb\xbfx"},
    };
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(encodeTxt(text), bytes) << text.toStdString();
}

class ArticleFilesTest : public ::testing::Test {
protected:
    // Joins with '/', which Qt accepts on every platform.
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Removed with the fixture, so each test starts with an empty folder.
    QTemporaryDir m_dir;
};

TEST_F(ArticleFilesTest, TxtRoundTripKeepsTheTextAndWritesGbkInputAsUtf8)
{
    // The GBK input with CR LF comes out as UTF-8 with CR LF, and reading the written file back
    // gives the same text.
    writeBytes(path("in.txt"), "\xd6\xd0\xce\xc4\r\n\xb2\xe2\xca\xd4\r\n");
    const QString text = readArticle(path("in.txt"), ArticleKind::txt);
    EXPECT_EQ(text, QStringLiteral("中文\n测试\n"));

    writeArticle(path("out.txt"), ArticleKind::txt, text);
    EXPECT_EQ(readBytes(path("out.txt")), QByteArray("\xe4\xb8\xad\xe6\x96\x87\r\n\xe6\xb5\x8b\xe8\xaf\x95\r\n"));
    EXPECT_EQ(readArticle(path("out.txt"), ArticleKind::txt), text);
}

TEST_F(ArticleFilesTest, ReadingAFolderOrAMissingFileFails)
{
    // Folders named like articles must fail as FileError for both kinds, just as a missing file
    // does.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.txt")));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.docx")));
    EXPECT_THROW(readArticle(path("folder.txt"), ArticleKind::txt), FileError);
    EXPECT_THROW(readArticle(path("folder.docx"), ArticleKind::docx), FileError);
    EXPECT_THROW(readArticle(path("missing.txt"), ArticleKind::txt), FileError);
    EXPECT_THROW(readArticle(path("missing.docx"), ArticleKind::docx), FileError);
}

TEST_F(ArticleFilesTest, ATxtArticleIsReadWholeOrNotAtAll)
{
    // 前半\0后半。: the text after the NUL must not be silently lost.
    writeBytes(path("with-nul.txt"), QByteArray("\xe5\x89\x8d\xe5\x8d\x8a\0\xe5\x90\x8e\xe5\x8d\x8a\xe3\x80\x82", 16));
    EXPECT_THROW(readArticle(path("with-nul.txt"), ArticleKind::txt), EncodingError);

    // Up to the cap an article is read whole; beyond it, it is too long to
    // be rewritten whatever it holds, and is not read further.
    writeBytes(path("at-cap.txt"), QByteArray(kMaxTxtBytes - 3, 'a') + "\xe4\xb8\xad");
    const QString atCap = readArticle(path("at-cap.txt"), ArticleKind::txt);
    EXPECT_EQ(atCap.size(), kMaxTxtBytes - 2);
    EXPECT_TRUE(atCap.endsWith(QStringLiteral("a中")));
    // One byte over the cap throws FileTooLargeError, even though the bytes are plain ASCII.
    writeBytes(path("over-cap.txt"), QByteArray(kMaxTxtBytes + 1, 'a'));
    EXPECT_THROW(readArticle(path("over-cap.txt"), ArticleKind::txt), FileTooLargeError);
}

TEST_F(ArticleFilesTest, WritingReplacesAnExistingFileWholeAndLeavesNoTemporaryFile)
{
    // The 10000 old bytes must give way to exactly the three new ones, with no tail of the old
    // file left.
    writeBytes(path("a.txt"), QByteArray(10000, 'x'));
    writeArticle(path("a.txt"), ArticleKind::txt, QStringLiteral("短"));
    EXPECT_EQ(readBytes(path("a.txt")), QByteArray("\xe7\x9f\xad"));

    // The document reads back with a line feed after its last line, so "一\n二" returns as "一\n二\n".
    writeArticle(path("b.docx"), ArticleKind::docx, QStringLiteral("一\n二"));
    EXPECT_EQ(readArticle(path("b.docx"), ArticleKind::docx), QStringLiteral("一\n二\n"));

    // Only the two targets remain in the folder, with no temporary file beside them.
    EXPECT_EQ(entries(m_dir.path()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.docx")}));
}

TEST_F(ArticleFilesTest, AFailedWriteLeavesNothingBehind)
{
    // The output folder is gone: nothing can be created.
    EXPECT_THROW(writeArticle(path("gone/a.txt"), ArticleKind::txt, QStringLiteral("x")), FileError);
    // The failed write must not create the missing folder either.
    EXPECT_FALSE(QFile::exists(path("gone")));

    // A folder stands at the target name: the final rename fails, and the
    // temporary file must not stay beside it.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("taken.txt")));
    EXPECT_THROW(writeArticle(path("taken.txt"), ArticleKind::txt, QStringLiteral("x")), FileError);
    // ArticleKind::none on a .docx name also ends in FileError.
    EXPECT_THROW(writeArticle(path("taken.docx"), ArticleKind::none, QStringLiteral("x")), FileError);
    // After both failures, only the folder at the target name remains, and it is still empty.
    EXPECT_EQ(entries(m_dir.path()), QStringList{QStringLiteral("taken.txt")});
    EXPECT_TRUE(entries(path("taken.txt")).isEmpty());
}

} // namespace
} // namespace norvex::batch

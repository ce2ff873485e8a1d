// What the command line says about back-ends passed over, and how it reads
// the rewriting instruction's file and the key files.

#include "HopReport.h"
#include "Messages.h"
#include "NetworkStartup.h"

#include "norvex/Errors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex::cli {
namespace {

using engine::Backend;
using engine::HopOutcome;
using messages::Language;

// Sets the messages language for one scope; the destructor always goes back to English, not to
// whatever language was in use before.
struct ScopedLanguage {
    explicit ScopedLanguage(Language language) { messages::useLanguage(language); }
    ~ScopedLanguage() { messages::useLanguage(Language::english); }
};

// An outcome is reported only when something was passed over, and the same outcome is said once
// per article: here the three lines are the first gtxForWeb, apiForWeb, then gtxForWeb again only
// after startArticle begins a new article.
TEST(HopReport, SaysEachPassingOverOncePerArticleInTheUsersLanguage)
{
    const HopOutcome gtxForWeb{
        QStringLiteral("Google 中→英"), Backend::gtx, {{Backend::web, QStringLiteral("HTTP 500")}}};
    const HopOutcome apiForWeb{
        QStringLiteral("百度 英→中"), Backend::api, {{Backend::web, QStringLiteral("errno 1022")}}};
    // An empty passed-over list means the first back-end served, so this outcome produces no line
    // at all.
    const HopOutcome firstServed{QStringLiteral("Google 英→中"), Backend::web, {}};

    // The labels are given in Chinese; in English the same label comes out as "Google zh→en" or
    // "Baidu en→zh", while in Chinese it is kept as written.
    const struct {
        Language language;
        QStringList expected;
    } cases[] = {
        {Language::english,
         {QStringLiteral("Google zh→en: web failed (HTTP 500); served by gtx"),
          QStringLiteral("Baidu en→zh: web failed (errno 1022); served by api"),
          QStringLiteral("Google zh→en: web failed (HTTP 500); served by gtx")}},
        {Language::chinese,
         {QStringLiteral("Google 中→英：web 未成功（HTTP 500），由 gtx 完成"),
          QStringLiteral("百度 英→中：web 未成功（errno 1022），由 api 完成"),
          QStringLiteral("Google 中→英：web 未成功（HTTP 500），由 gtx 完成")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        // Built inside the loop so each case sets its own language and the next case starts again
        // from English.
        const ScopedLanguage language(c.language);
        QStringList said;
        // The callback receives each piece of text the report says, so the list holds one entry
        // per report, not per line.
        HopReport report([&said](const QString &lines) { said << lines; });
        report.heard(firstServed); // nothing passed over: nothing to say
        report.heard(gtxForWeb);
        report.heard(gtxForWeb); // a second piece of the same article
        report.heard(apiForWeb);
        report.startArticle();
        report.heard(gtxForWeb);
        EXPECT_EQ(said, c.expected);
    }
}

// Each passed-over back-end gets its own line, in the order they were passed over, joined by a
// newline; repetition within an article is judged on the whole passed-over set.
TEST(HopReport, NamesEveryBackEndPassedOver)
{
    const HopOutcome outcome{QStringLiteral("Google 中→英"),
                             Backend::llm,
                             {{Backend::web, QStringLiteral("HTTP 429")}, {Backend::gtx, QStringLiteral("HTTP 403")}}};
    EXPECT_EQ(hopOutcomeLine(outcome), QStringLiteral("Google zh→en: web failed (HTTP 429); served by llm\n"
                                                      "Google zh→en: gtx failed (HTTP 403); served by llm"));
    QStringList said;
    HopReport report([&said](const QString &lines) { said << lines; });
    HopOutcome viaGtxOnly = outcome;
    // Drops the web entry, leaving only gtx, so this outcome differs from the first and is said as
    // a second entry.
    viaGtxOnly.passedOver.removeFirst();
    report.heard(outcome);
    report.heard(viaGtxOnly); // another set passed over: said too
    EXPECT_EQ(said.size(), 2);
}

// A prompt file is trimmed of surrounding whitespace and may be exactly kMostPromptBytes long;
// each refusal throws a Failure whose message names the path and the fault.
TEST(PromptFile, TakesUtf8TextUpToTheCapAndNamesEveryFault)
{
    const QTemporaryDir dir;
    const auto write = [&dir](const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    };
    EXPECT_EQ(readPromptFile(write(QStringLiteral("ok.txt"), QStringLiteral("  请改写。\n").toUtf8())),
              QStringLiteral("请改写。"));
    // The bytes are ASCII, so the character count equals the byte count and shows nothing was cut
    // at the cap.
    EXPECT_EQ(readPromptFile(write(QStringLiteral("full.txt"), QByteArray(kMostPromptBytes, 'a'))).size(),
              kMostPromptBytes);

    // "改写" is six bytes in UTF-8, so left(4) ends inside the second character; the missing file
    // and the folder itself both count as unreadable.
    const struct {
        QString path;
        const char *says;
    } refused[] = {
        {write(QStringLiteral("long.txt"), QByteArray(kMostPromptBytes + 1, 'a')), "longer than 64 KiB"},
        {write(QStringLiteral("gbk.txt"), QByteArray("\xb8\xc4\xd0\xb4")), "not UTF-8 text"},
        {write(QStringLiteral("cut.txt"), QStringLiteral("改写").toUtf8().left(4)), "not UTF-8 text"},
        {write(QStringLiteral("blank.txt"), " \n\t"), "is empty"},
        {dir.filePath(QStringLiteral("missing.txt")), "cannot be read"},
        {dir.path(), "cannot be read"},
    };
    // Reaching ADD_FAILURE means the call returned instead of throwing.
    for (const auto &c : refused) {
        SCOPED_TRACE(c.says);
        try {
            readPromptFile(c.path);
            ADD_FAILURE() << "accepted " << c.path.toStdString();
        } catch (const Failure &failure) {
            EXPECT_TRUE(failure.message().contains(c.path)) << failure.message().toStdString();
            EXPECT_TRUE(failure.message().contains(QString::fromLatin1(c.says))) << failure.message().toStdString();
        }
    }
}

// A key file gives its first line, trimmed; every fault names the path and
// never a byte of what the file holds.
TEST(KeyFile, TakesTheFirstLineOfAnOwnerOnlyFileAndNamesEveryFault)
{
    const QTemporaryDir dir;
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Permissions are set after closing, so the file is written with the default mode and only
    // then narrowed or widened.
    const auto write = [&dir](const QString &name, const QByteArray &bytes,
                              QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
        return path;
    };
    // Accepted keys show trimming of spaces, tabs and a trailing carriage return, lines after the
    // first ignored, a UTF-8 byte-order mark dropped, and a key of exactly kMostKeyFileBytes bytes
    // ("sk-" plus the rest) kept whole; a null key means the expected key is the bytes themselves.
    const struct {
        QByteArray bytes;
        const char *key;
    } accepted[] = {
        {"sk-secret-1\n", "sk-secret-1"},
        {" \tsk-secret-2 \r\n# a comment line\n", "sk-secret-2"},
        {"\xEF\xBB\xBFsk-secret-3", "sk-secret-3"},
        {"sk-" + QByteArray(kMostKeyFileBytes - 3, 'x'), nullptr},
    };
    for (const auto &c : accepted) {
        const QString key = readKeyFile(write(QStringLiteral("ok.key"), c.bytes, ownerOnly));
        EXPECT_EQ(key, c.key != nullptr ? QString::fromLatin1(c.key) : QString::fromLatin1(c.bytes));
    }

    const QByteArray secret = "sk-never-shown-0123456789";
    // The long case has a short first line but kMostKeyFileBytes newlines after it, so the cap
    // applies to the whole file; the blank case has the secret only on its second line.
    const struct {
        QString path;
        const char *says;
    } refused[] = {
#ifndef _WIN32
        {write(QStringLiteral("group.key"), secret, ownerOnly | QFileDevice::ReadGroup), "chmod 600"},
        {write(QStringLiteral("others.key"), secret, ownerOnly | QFileDevice::WriteOther), "chmod 600"},
#endif
        {write(QStringLiteral("long.key"), secret + QByteArray(kMostKeyFileBytes, '\n')), "longer than 4 KiB"},
        {write(QStringLiteral("gbk.key"), "\xb8\xc4\xd0\xb4" + secret), "not UTF-8 text"},
        {write(QStringLiteral("blank.key"), " \r\n" + secret), "no key on its first line"},
        {write(QStringLiteral("empty.key"), {}), "no key on its first line"},
        {dir.filePath(QStringLiteral("missing.key")), "cannot be read"},
        {dir.path(), "cannot be read"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.says);
        try {
            (void)readKeyFile(c.path);
            ADD_FAILURE() << "accepted " << c.path.toStdString();
        } catch (const Failure &failure) {
            EXPECT_TRUE(failure.message().contains(c.path)) << failure.message().toStdString();
            EXPECT_TRUE(failure.message().contains(QString::fromLatin1(c.says))) << failure.message().toStdString();
            // Every message is checked for a part of the secret, which each refused file holds, so
            // a message quoting the file's contents fails here.
            EXPECT_FALSE(failure.message().contains(QStringLiteral("never-shown"))) << failure.message().toStdString();
        }
    }
}

} // namespace
} // namespace norvex::cli

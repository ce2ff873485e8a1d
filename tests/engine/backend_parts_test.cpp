/*
 * Tests the network-free parts of the back-ends on literal bytes and strings. For the Baidu open
 * API it covers signing, building the request form, reading replies and error codes, and splitting
 * text into requests within the byte limit. For the chat-completion service it covers request
 * bodies, whole replies, streams fed in parts through StreamReader, finding where the answer
 * starts after a think block, and naming HTTP statuses. It also covers cutting an article into
 * rewrite pieces that rebuild it exactly. Failures are judged by the thrown ReplyFormatError's
 * message or by the ServiceFailure's info().
 */
#include "norvex/Errors.h"
#include "norvex/engine/BaiduOpenApi.h"
#include "norvex/engine/ChatCompletion.h"
#include "norvex/engine/RewritePieces.h"
#include "norvex/net/ServiceFailure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace std::chrono_literals;
namespace baiduapi = norvex::engine::baiduapi;
namespace chat = norvex::engine::chat;
using norvex::net::FailureKind;
using norvex::net::ServiceFailure;

namespace norvex::engine {
// Readable pieces in a failed comparison.
void PrintTo(const RewritePiece &piece, std::ostream *out)
{
    *out << '{' << piece.before.toStdString() << '|' << piece.text.left(20).toStdString() << "...|"
         << piece.separatorAfter.toStdString() << '}';
}
} // namespace norvex::engine

namespace {

TEST(BaiduOpenApi, SignsAsThePlatformDocumentsIt)
{
    // The platform's own worked example.
    const baiduapi::Credentials credentials{QStringLiteral("2015063000000001"), QStringLiteral("12345678")};
    // sign takes the credentials, the text and the salt, and gives 32 hex digits.
    EXPECT_EQ(baiduapi::sign(credentials, QStringLiteral("apple"), QStringLiteral("1435660288")),
              QStringLiteral("f89f9594663708c1605f3d736d01d2d4"));
    // The sign is over the text as sent, not as encoded in the form.
    const auto form = baiduapi::requestForm(credentials, QStringLiteral("苹果 & 梨"), QStringLiteral("zh"),
                                            QStringLiteral("en"), QStringLiteral("7"));
    // The field names are collected in order and the sign field's value is kept, so the form can
    // be compared with a sign recomputed from the raw text.
    QStringList names;
    QString signValue;
    for (const auto &[name, value] : form) {
        names.append(name);
        if (name == QLatin1String("sign"))
            signValue = value;
        // Every field's value is compared with the key, including appid and salt, so the key may
        // not appear under any field name.
        EXPECT_NE(value, credentials.key) << "the key itself is never sent";
    }
    // The field order is part of the expected form: q, from, to, appid, salt, sign.
    EXPECT_EQ(names, (QStringList{"q", "from", "to", "appid", "salt", "sign"}));
    // The sign is recomputed over the raw text with salt 7. A sign taken over the form-encoded
    // text, with the blank, the & and the non-ASCII characters escaped, would not match it.
    EXPECT_EQ(signValue, baiduapi::sign(credentials, QStringLiteral("苹果 & 梨"), QStringLiteral("7")));
}

TEST(BaiduOpenApi, ReadsResultsInTheWebServicesShapeAndNamesErrorCodes)
{
    // Each dst is followed by a blank line, so two results come back as One, a blank line, Two, a
    // blank line, the same shape the web service gives.
    EXPECT_EQ(baiduapi::parseReply(R"({"from":"zh","to":"en","trans_result":[{"src":"a","dst":"One"},)"
                                   R"({"src":"b","dst":"Two"}]})"),
              QStringLiteral("One\n\nTwo\n\n"));
    // A result without dst is a format error, not an empty line.
    EXPECT_THROW(baiduapi::parseReply(R"({"trans_result":[{"src":"a"}]})"), norvex::ReplyFormatError);
    EXPECT_THROW(baiduapi::parseReply("<html>"), norvex::ReplyFormatError);
    // 200 nested arrays go past the reader's depth cap; only that 200 is over it is fixed here.
    EXPECT_THROW(baiduapi::parseReply(QByteArray(200, '[') + QByteArray(200, ']')), norvex::ReplyFormatError)
        << "nesting beyond the cap";
    // A dst must be a text a document can hold: Qt's own reader takes a lone
    // surrogate as it stands, ours (which reads the reply first) refuses it.
    const struct {
        // The raw JSON value put where the text belongs, and the words the error message must
        // contain.
        QByteArray dst;
        const char *mentions;
    } unreadable[] = {
        {"123", "no text"},
        {"true", "no text"},
        {"null", "no text"},
        {R"("a\u0000b")", "U+0000"},
        {R"("\u001f")", "U+001F"},
        {R"("\ud800")", "unpaired surrogate"},
        {R"("x\udfff")", "unpaired surrogate"},
        {R"("\ufffe")", "U+FFFE"},
    };
    // Each bad dst must throw ReplyFormatError naming what is wrong: no text, a control or
    // non-character code point, or an unpaired surrogate. A reply that is read as text fails the
    // case through ADD_FAILURE.
    for (const auto &c : unreadable) {
        try {
            const QString text = baiduapi::parseReply(R"({"trans_result":[{"src":"a","dst":)" + c.dst + "}]}");
            ADD_FAILURE() << c.dst.constData() << " read as " << text.toStdString();
        } catch (const norvex::ReplyFormatError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.mentions))) << error.what();
        }
    }

    // One error reply, the kind and serviceCode it must give, and a phrase the Chinese explanation
    // must contain.
    struct Case {
        QByteArray reply;
        FailureKind kind;
        int code;
        QString meaningPart;
    };
    // error_code arrives as a string in most replies and as a number (52001) in one, and both
    // forms must give the same numeric serviceCode. 54003 maps to rateLimited and 52001 to
    // connectionLost; every other code here is serviceError.
    const std::vector<Case> cases = {
        {R"({"error_code":"54004","error_msg":"ACCOUNT BALANCE"})", FailureKind::serviceError, 54004,
         QStringLiteral("余额不足")},
        {R"({"error_code":"54003","error_msg":"Invalid Access Limit"})", FailureKind::rateLimited, 54003,
         QStringLiteral("频率受限")},
        {R"({"error_code":52001,"error_msg":"TIMEOUT"})", FailureKind::connectionLost, 52001, QStringLiteral("超时")},
        {R"({"error_code":"54001","error_msg":"Invalid Sign"})", FailureKind::serviceError, 54001,
         QStringLiteral("签名错误")},
        {R"({"error_code":"90107","error_msg":"x"})", FailureKind::serviceError, 90107, QStringLiteral("认证")},
    };
    for (const Case &c : cases) {
        try {
            baiduapi::parseReply(c.reply);
            ADD_FAILURE() << c.reply.constData();
        } catch (const ServiceFailure &failure) {
            EXPECT_EQ(failure.info().kind, c.kind) << c.reply.constData();
            EXPECT_EQ(failure.info().serviceCode, c.code);
            EXPECT_EQ(failure.info().service, norvex::net::Service::baiduApi);
            const QString explained = norvex::net::explainInChinese(failure.info());
            // explainInChinese must contain the case's phrase, so each code gets its own wording,
            // not one generic sentence.
            EXPECT_NE(explained.indexOf(c.meaningPart), -1) << explained.toStdString();
        }
    }
}

// The split prefers line ends, then sentence ends, and falls back to code points only when the
// text has neither.
TEST(BaiduOpenApi, SplitsRequestsWithinTheByteLimitAtLineThenSentenceEnds)
{
    // 1000 three-byte ideographs plus the newline. Two such lines are over the limit together, so
    // each line is its own request with its newline kept.
    const QString line = QString(1000, QChar(0x4E2D)) + QLatin1Char('\n'); // 3001 bytes
    const QStringList byLines = baiduapi::splitIntoRequests(line + line + line);
    EXPECT_EQ(byLines, (QStringList{line, line, line}));

    // 999 ideographs and the full stop, three bytes each. Two sentences (6000 bytes) share one
    // request, and the third starts the next one.
    const QString sentence = QString(999, QChar(0x6587)) + QStringLiteral("。"); // 3000 bytes
    const QString paragraph = sentence + sentence + sentence;
    EXPECT_EQ(baiduapi::splitIntoRequests(paragraph), (QStringList{sentence + sentence, sentence}));

    // No break at all: code points, never half of a surrogate pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes
    // 2000 four-byte emoji make 8000 bytes with no line or sentence end. The cut must fall between
    // code points: the parts rejoin to the text, each is within kMaxQueryBytes, none ends on a
    // high surrogate, and there are exactly two.
    QString noBreaks;
    for (int i = 0; i < 2000; ++i)
        noBreaks += emoji;
    const QStringList parts = baiduapi::splitIntoRequests(noBreaks);
    EXPECT_EQ(parts.join(QString()), noBreaks);
    for (const QString &part : parts) {
        EXPECT_LE(part.toUtf8().size(), baiduapi::kMaxQueryBytes);
        EXPECT_FALSE(part.back().isHighSurrogate());
    }
    EXPECT_EQ(parts.size(), 2);
}

TEST(ChatCompletion, SendsThePieceAloneWithTheInstructionAsSystemMessage)
{
    // The arguments are the model, the instruction, the text and the stream flag, in that order.
    const QByteArray body = chat::requestBody(
        {QStringLiteral("deepseek-chat"), QStringLiteral("改写"), QStringLiteral("原文\n第二段"), true});
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(json.value("model").toString(), QStringLiteral("deepseek-chat"));
    EXPECT_TRUE(json.value("stream").toBool());
    const QJsonArray messages = json.value("messages").toArray();
    // Exactly two messages: the instruction as system, then the text unchanged (its line break
    // included) as the only user message.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), QStringLiteral("system"));
    EXPECT_EQ(messages[0].toObject().value("content").toString(), QStringLiteral("改写"));
    EXPECT_EQ(messages[1].toObject().value("role").toString(), QStringLiteral("user"));
    EXPECT_EQ(messages[1].toObject().value("content").toString(), QStringLiteral("原文\n第二段"));
}

TEST(ChatCompletion, ReadsWholeAndStreamedRepliesAlike)
{
    // The whole reply sets the content and finish reason that every streamed reading below must
    // match.
    const chat::ChatAnswer whole = chat::parseReply(
        R"({"choices":[{"index":0,"message":{"role":"assistant","content":"改好的文字"},"finish_reason":"stop"}]})");
    EXPECT_EQ(whole.content, QStringLiteral("改好的文字"));
    EXPECT_EQ(whole.finishReason, QStringLiteral("stop"));

    // The same answer streamed, cut at awkward places: inside an event, inside
    // a multi-byte character, with a keep-alive comment and CRLF line ends.
    const QByteArray stream =
        ": keep-alive\r\n\r\n"
        "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\r\n\r\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"改好\"}}]}\n\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"的文字\"},\"finish_reason\":\"stop\"}]}\n\n"
        "data: [DONE]\n\n";
    // Each cut splits the stream into two feeds, inside the keep-alive line, inside an event, or
    // inside a UTF-8 character. feed returns only the content it could complete, so the two
    // returns concatenate to the whole answer.
    for (const int cut : {1, 7, 40, 61, 100}) {
        chat::StreamReader reader;
        QString seen;
        seen += reader.feed(stream.left(cut));
        // No cut reaches the [DONE] line, so the reader is not done after the first part.
        EXPECT_FALSE(reader.done());
        seen += reader.feed(stream.mid(cut));
        EXPECT_EQ(seen, whole.content) << "cut at " << cut;
        EXPECT_TRUE(reader.done());
        EXPECT_EQ(reader.finishReason(), QStringLiteral("stop"));
    }

    chat::StreamReader cut;
    // This event ends with one newline and no blank line, yet its finish_reason is read: a
    // completed data line is enough.
    cut.feed("data: {\"choices\":[{\"delta\":{\"content\":\"半\"},\"finish_reason\":\"length\"}]}\n");
    EXPECT_EQ(cut.finishReason(), QStringLiteral("length")) << "a reply cut by the length limit is recognisable";

    // What is not part of the answer: a role-only delta, a null content, a
    // reasoning model's separate reasoning_content.
    const QByteArray reasoning =
        "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":null}}]}\n\n"
        "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"先想一想\",\"content\":null}}]}\n\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"答案\"},\"finish_reason\":\"stop\"}]}\n\n"
        "data: [DONE]\n\n";
    chat::StreamReader withReasoning;
    // Only the last delta adds text. The role-only delta, the null content and reasoning_content
    // contribute nothing.
    EXPECT_EQ(withReasoning.feed(reasoning), QStringLiteral("答案"));
    EXPECT_EQ(chat::parseReply(R"({"choices":[{"message":{"reasoning_content":"想","content":"答"}}]})").content,
              QStringLiteral("答"));
    // A null content gives an empty answer, not an error.
    EXPECT_EQ(chat::parseReply(R"({"choices":[{"message":{"content":null}}]})").content, QString());

    chat::StreamReader endless;
    // An unfinished line one byte past kMaxLineBytes throws before any line end arrives.
    EXPECT_THROW(endless.feed(QByteArray(chat::StreamReader::kMaxLineBytes + 1, 'x')), norvex::ReplyFormatError);
    chat::StreamReader garbled;
    // A data line that is not JSON is a format error, not skipped.
    EXPECT_THROW(garbled.feed("data: {not json}\n"), norvex::ReplyFormatError);
}

// A content that is no text, or holds what no text may, makes the reply
// unreadable, whole or as a delta of a stream, wherever the stream is cut.
TEST(ChatCompletion, AContentNoDocumentCanHoldIsUnreadable)
{
    const struct {
        QByteArray content;
        const char *mentions;
    } cases[] = {
        {"42", "not a text"},
        {"false", "not a text"},
        {R"({"text":"x"})", "not a text"},
        {R"(["x"])", "not a text"},
        {R"("a\u0000b")", "U+0000"},
        {R"("\u000b")", "U+000B"},
        {R"("\ud83d")", "unpaired surrogate"},
        {R"("\ude00\ud83d")", "unpaired surrogate"},
        {R"("\uffff")", "U+FFFF"},
    };
    // Each content is tried twice. In a whole reply the message must name the problem. As the
    // second delta of a stream, only the exception type is checked.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.constData());
        try {
            const chat::ChatAnswer answer =
                chat::parseReply(R"({"choices":[{"message":{"content":)" + c.content + "}}]}");
            ADD_FAILURE() << "read as " << answer.content.toStdString();
        } catch (const norvex::ReplyFormatError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.mentions))) << error.what();
        }
        const QByteArray stream = "data: {\"choices\":[{\"delta\":{\"content\":\"好\"}}]}\n\n"
                                  "data: {\"choices\":[{\"delta\":{\"content\":" +
                                  c.content + "}}]}\n\ndata: [DONE]\n\n";
        // The second event starts at byte 49, so cut 10 falls in the first event and 60 and 90
        // fall in the second. The bad delta therefore arrives whole or in two parts.
        for (const int cut : {10, 60, 90}) {
            chat::StreamReader reader;
            EXPECT_THROW(
                {
                    reader.feed(stream.left(cut));
                    reader.feed(stream.mid(cut));
                },
                norvex::ReplyFormatError)
                << "cut at " << cut;
        }
    }
}

// A reasoning model's leading think block is not part of the answer; while
// the reply streams in, nothing of it shows.
TEST(ChatCompletion, ALeadingThinkBlockIsNoPartOfTheAnswer)
{
    constexpr qsizetype kUndecided = -1;
    const struct {
        const char *what;
        QString reply;
        qsizetype whileStreaming; // kUndecided: nothing to show yet
        QString answer;           // of the complete reply
    } cases[] = {
        {"no block", QStringLiteral("改写后的文字"), 0, QStringLiteral("改写后的文字")},
        {"indent kept without a block", QStringLiteral("　　第一段"), 0, QStringLiteral("　　第一段")},
        {"whole block, blank lines", QStringLiteral("<think>先想想。\n再想想。</think>\n\n答案"), 26,
         QStringLiteral("答案")},
        {"white space before the block", QStringLiteral(" \n<think>想</think>\r\n\r\n答案"), 22,
         QStringLiteral("答案")},
        {"indent of the first line kept", QStringLiteral("<think>想</think>\n\n　　答案"), 18,
         QStringLiteral("　　答案")},
        {"blanks on the tag's line go", QStringLiteral("<think>想</think>  答案"), 18, QStringLiteral("答案")},
        {"blank lines of spaces go", QStringLiteral("<think>想</think>\n  \n\t\n答案"), 22, QStringLiteral("答案")},
        {"still thinking", QStringLiteral("<think>想了一半"), kUndecided, QString()},
        {"the tag still coming in", QStringLiteral("\n<thi"), kUndecided, QStringLiteral("\n<thi")},
        {"nothing but white space yet", QStringLiteral(" \n"), kUndecided, QStringLiteral(" \n")},
        {"only the block so far", QStringLiteral("<think>想</think>\n\n"), 18, QString()},
        {"a think tag further on is text", QStringLiteral("答案<think>不是思考</think>"), 0,
         QStringLiteral("答案<think>不是思考</think>")},
        {"an unclosed block has no answer", QStringLiteral("<think>想了又想\n答案也许是这样"), kUndecided, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The false argument gives the view used while streaming; kUndecided stands for no value.
        const std::optional<qsizetype> soFar = chat::answerStart(c.reply, false);
        EXPECT_EQ(soFar.value_or(kUndecided), c.whileStreaming);
        // withoutThinkBlock is the complete-reply view. An unclosed block leaves nothing, while
        // text that could only become a tag ("\n<thi") or white space alone is kept.
        EXPECT_EQ(chat::withoutThinkBlock(c.reply), c.answer);
        // The same when the reply comes one character at a time.
        chat::AnswerFinder finder;
        // One QChar per read splits tags and surrogate pairs across reads. startSoFar must match
        // answerStart, and startOfWhole must cut the same answer as withoutThinkBlock.
        for (const QChar character : c.reply)
            finder.read(QStringView(&character, 1));
        EXPECT_EQ(finder.startSoFar().value_or(kUndecided), c.whileStreaming);
        EXPECT_EQ(c.reply.mid(finder.startOfWhole()), c.answer);
    }
}

TEST(ChatCompletion, ErrorStatusesAreNamedWithTheServicesOwnWords)
{
    struct Case {
        long status;
        QByteArray body;
        FailureKind kind;
    };
    const std::vector<Case> cases = {
        {401, R"({"error":{"message":"Incorrect API key provided: sk-ab***yz","type":"invalid_request_error"}})",
         FailureKind::keyRejected},
        {404, R"({"error":{"message":"The model `nope` does not exist"}})", FailureKind::serviceError},
        {429, R"({"error":{"message":"Rate limit reached"}})", FailureKind::rateLimited},
        {503, "<html>busy</html>", FailureKind::serverError},
        {400, R"({"error":{"message":"bad"}})", FailureKind::serviceError},
    };
    // 200 throws nothing, even with an empty body and no Retry-After.
    EXPECT_NO_THROW(chat::checkStatus(200, {}, std::nullopt));
    for (const Case &c : cases) {
        try {
            // The status alone picks the kind: 503 with an HTML body is serverError, 400 and 404
            // are serviceError, 401 is keyRejected and 429 is rateLimited. 12s is passed as the
            // Retry-After every time.
            chat::checkStatus(c.status, c.body, 12s);
            ADD_FAILURE() << c.status;
        } catch (const ServiceFailure &failure) {
            EXPECT_EQ(failure.info().kind, c.kind) << c.status;
            EXPECT_EQ(failure.info().httpStatus, c.status);
            EXPECT_EQ(failure.info().service, norvex::net::Service::llm);
        }
    }
    try {
        // Only a rate limit is checked for carrying the given Retry-After into retryAfter.
        chat::checkStatus(429, {}, 12s);
    } catch (const ServiceFailure &failure) {
        EXPECT_EQ(failure.info().retryAfter, std::optional<std::chrono::seconds>(12s));
    }
}

TEST(RewritePieces, CutsAtParagraphsThenSentencesAndGivesTheArticleBack)
{
    using norvex::engine::cutForRewriting;
    using norvex::engine::RewritePiece;
    // 600 copies of one ideograph each, so two paragraphs (1200) fit a 1500 limit and three do
    // not.
    const QString a = QString(600, QChar(0x7532));
    const QString b = QString(600, QChar(0x4E59));
    const QString c = QString(600, QChar(0x4E19));

    // Paragraphs share a piece while they fit; the break between pieces stays the article's.
    const QString article = a + "\n\n" + b + "\r\n" + c + "\n";
    // a, the blank line and b make 1202 characters; adding \r\n and c would pass 1500. So c starts
    // the second piece, the \r\n between them becomes the first piece's separatorAfter, and the
    // \n\n stays inside its text.
    const auto pieces = cutForRewriting(article, 1500);
    EXPECT_EQ(pieces,
              (QVector<RewritePiece>{{{}, a + "\n\n" + b, QStringLiteral("\r\n")}, {{}, c, QStringLiteral("\n")}}));

    // A paragraph longer than a piece: cut after a sentence end, closing quote kept.
    const QString s1 = QString(700, QChar(0x5B57)) + QStringLiteral("。”");
    // s1 is 702 characters and s2 is 701, 1403 together. s3's 200 more would make 1603.
    const QString s2 = QString(700, QChar(0x8BCD)) + QStringLiteral("！");
    const QString s3 = QString(200, QChar(0x53E5));
    // The cut therefore falls after s2's exclamation mark. s1's closing quote stays with s1
    // instead of opening s2, and the leading line break goes into the first piece's before.
    const auto longParagraph = cutForRewriting(QStringLiteral("\n") + s1 + s2 + s3, 1500);
    EXPECT_EQ(longParagraph,
              (QVector<RewritePiece>{{QStringLiteral("\n"), s1 + s2, QString()}, {QString(), s3, QString()}}));

    // The white space around paragraphs (indents, trailing blanks) stays the
    // article's and is never sent.
    const auto indented = cutForRewriting(QStringLiteral("　　一。  \n\n　　二。\n"), 3);
    EXPECT_EQ(indented,
              (QVector<RewritePiece>{{QStringLiteral("　　"), QStringLiteral("一。"), QStringLiteral("  \n\n　　")},
                                     {QString(), QStringLiteral("二。"), QStringLiteral("\n")}}));
    // Text of nothing but white space, ideographic space included, gives no piece at all.
    EXPECT_TRUE(cutForRewriting(QStringLiteral(" \n　")).isEmpty());

    // Whatever the text, the pieces and separators rebuild it, and none is over the limit.
    const std::vector<QString> texts = {QStringLiteral("　　第一段。\n\n　　第二段！\n"), QString(5000, QChar(0x6C49)),
                                        QStringLiteral("短\n\n\n\n") + QString(1600, QChar(0x53E5)) +
                                            QStringLiteral("。\n尾"),
                                        QString::fromUtf8("\xF0\x9F\x98\x80").repeated(1600)};
    // The invariant over varied texts: each piece's before, text and separatorAfter, concatenated
    // in order, rebuild the input exactly. No text is empty or ends on a high surrogate, and the
    // 1600 emoji must be cut by code point.
    for (const QString &text : texts) {
        QString rebuilt;
        for (const RewritePiece &piece : cutForRewriting(text, 1500)) {
            rebuilt += piece.before + piece.text + piece.separatorAfter;
            EXPECT_LE(piece.text.toUcs4().size(), 1500 + 2); // leading breaks ride with the first piece
            EXPECT_FALSE(piece.text.isEmpty());
            EXPECT_FALSE(piece.text.back().isHighSurrogate());
        }
        EXPECT_EQ(rebuilt, text);
    }
}

} // namespace

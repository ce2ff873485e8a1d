#include "norvex/net/HttpStatus.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using norvex::net::FailureKind;
using norvex::net::HttpReply;
using norvex::net::Service;
using norvex::net::ServiceFailure;

namespace {

HttpReply replyWith(long status, std::optional<std::chrono::seconds> retryAfter = {})
{
    HttpReply reply;
    reply.status = status;
    reply.body = "<html>whatever</html>";
    reply.retryAfter = retryAfter;
    return reply;
}

TEST(HttpStatus, FailureStatusesAreClassifiedOthersPass)
{
    struct Case {
        long status;
        std::optional<FailureKind> expected; // nullopt: the reply passes
    };
    const std::vector<Case> cases = {
        {200, std::nullopt},
        {204, std::nullopt},
        {302, std::nullopt},
        {404, std::nullopt},
        {400, std::nullopt},
        {429, FailureKind::rateLimited},
        {503, FailureKind::rateLimited},
        {403, FailureKind::refused},
        {407, FailureKind::proxyFailed},
        {500, FailureKind::serverError},
        {502, FailureKind::serverError},
        {504, FailureKind::serverError},
    };
    for (const Case &c : cases) {
        for (const Service service : {Service::google, Service::baidu}) {
            try {
                norvex::net::throwOnFailureStatus(replyWith(c.status), service);
                EXPECT_FALSE(c.expected.has_value()) << "status " << c.status << " passed";
            } catch (const ServiceFailure &failure) {
                ASSERT_TRUE(c.expected.has_value()) << "status " << c.status << " threw";
                EXPECT_EQ(failure.info().kind, *c.expected) << c.status;
                EXPECT_EQ(failure.info().httpStatus, c.status);
                EXPECT_EQ(failure.info().service, service);
            }
        }
    }
}

TEST(HttpStatus, RateLimitCarriesRetryAfterOthersDoNot)
{
    try {
        norvex::net::throwOnFailureStatus(replyWith(429, 17s), Service::google);
        FAIL() << "429 passed";
    } catch (const ServiceFailure &failure) {
        ASSERT_TRUE(failure.info().retryAfter.has_value());
        EXPECT_EQ(*failure.info().retryAfter, 17s);
        EXPECT_TRUE(failure.message().contains(QStringLiteral("429"))) << failure.message().toStdString();
    }
    try {
        norvex::net::throwOnFailureStatus(replyWith(403, 17s), Service::baidu);
        FAIL() << "403 passed";
    } catch (const ServiceFailure &failure) {
        EXPECT_FALSE(failure.info().retryAfter.has_value());
    }
}

} // namespace

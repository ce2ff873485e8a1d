#include "TransportFailure.h"

#include <gtest/gtest.h>

#include <string>

using norvex::net::classifyTransport;
using norvex::net::FailureKind;

namespace {

struct TransportCase {
    CURLcode code;
    bool proxyInUse;
    long connectCode;
    FailureKind kind;
    long httpStatus;
};

class ClassifyTransport : public testing::TestWithParam<TransportCase> {};

TEST_P(ClassifyTransport, NamesWhatTheUserCanDo)
{
    const TransportCase &c = GetParam();
    const auto result = classifyTransport(c.code, c.proxyInUse, c.connectCode);
    EXPECT_EQ(static_cast<int>(result.kind), static_cast<int>(c.kind))
        << curl_easy_strerror(c.code) << (c.proxyInUse ? " through a proxy" : " direct") << ", CONNECT "
        << c.connectCode;
    EXPECT_EQ(result.httpStatus, c.httpStatus);
}

INSTANTIATE_TEST_SUITE_P(Table, ClassifyTransport,
                         testing::Values(
                             // No route to the service itself.
                             TransportCase{CURLE_COULDNT_RESOLVE_HOST, false, 0, FailureKind::cannotConnect, 0},
                             TransportCase{CURLE_COULDNT_RESOLVE_HOST, true, 0, FailureKind::cannotConnect, 0},
                             TransportCase{CURLE_COULDNT_CONNECT, false, 0, FailureKind::cannotConnect, 0},
                             // Lost on the way.
                             TransportCase{CURLE_OPERATION_TIMEDOUT, false, 0, FailureKind::connectionLost, 0},
                             TransportCase{CURLE_OPERATION_TIMEDOUT, true, 0, FailureKind::connectionLost, 0},
                             TransportCase{CURLE_RECV_ERROR, false, 0, FailureKind::connectionLost, 0},
                             TransportCase{CURLE_SEND_ERROR, false, 0, FailureKind::connectionLost, 0},
                             TransportCase{CURLE_GOT_NOTHING, false, 0, FailureKind::connectionLost, 0},
                             TransportCase{CURLE_PARTIAL_FILE, true, 0, FailureKind::connectionLost, 0},
                             TransportCase{CURLE_HTTP2_STREAM, false, 0, FailureKind::connectionLost, 0},
                             // The proxy's doing.
                             TransportCase{CURLE_COULDNT_RESOLVE_PROXY, true, 0, FailureKind::proxyFailed, 0},
                             TransportCase{CURLE_PROXY, true, 0, FailureKind::proxyFailed, 0},
                             TransportCase{CURLE_COULDNT_CONNECT, true, 0, FailureKind::proxyFailed, 0},
                             TransportCase{CURLE_RECV_ERROR, true, 407, FailureKind::proxyFailed, 407},
                             TransportCase{CURLE_PROXY, true, 407, FailureKind::proxyFailed, 407},
                             TransportCase{CURLE_RECV_ERROR, true, 502, FailureKind::proxyFailed, 502},
                             // A tunnel that was opened leaves later failures to the service.
                             TransportCase{CURLE_RECV_ERROR, true, 200, FailureKind::connectionLost, 0},
                             TransportCase{CURLE_PEER_FAILED_VERIFICATION, true, 200, FailureKind::tls, 0},
                             // The secure connection.
                             TransportCase{CURLE_SSL_CONNECT_ERROR, false, 0, FailureKind::tls, 0},
                             TransportCase{CURLE_PEER_FAILED_VERIFICATION, false, 0, FailureKind::tls, 0},
                             TransportCase{CURLE_SSL_CACERT_BADFILE, false, 0, FailureKind::tls, 0},
                             TransportCase{CURLE_SSL_PINNEDPUBKEYNOTMATCH, false, 0, FailureKind::tls, 0},
                             // An answer that is no reply.
                             TransportCase{CURLE_WEIRD_SERVER_REPLY, false, 0, FailureKind::unreadableReply, 0},
                             TransportCase{CURLE_TOO_MANY_REDIRECTS, false, 0, FailureKind::unreadableReply, 0},
                             TransportCase{CURLE_BAD_CONTENT_ENCODING, false, 0, FailureKind::unreadableReply, 0}),
                         [](const testing::TestParamInfo<TransportCase> &info) {
                             return "case" + std::to_string(info.index);
                         });

} // namespace

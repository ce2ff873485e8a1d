#include "TransportFailure.h"

namespace norvex::net {

TransportClass classifyTransport(CURLcode code, bool proxyInUse, long connectCode)
{
    // A CONNECT the proxy refused (407 for credentials, 502 and the like when
    // it cannot reach the service) is the proxy's failure, whatever code curl
    // reported the cut tunnel with.
    if (proxyInUse && connectCode != 0 && (connectCode < 200 || connectCode > 299))
        return {FailureKind::proxyFailed, connectCode};

    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
        return {FailureKind::proxyFailed, 0};
    case CURLE_COULDNT_CONNECT:
        // Refused (nothing listens) or unroutable: the service is unreachable,
        // which is no block to wait out. With a proxy, curl's only connection
        // is the one to the proxy.
        return {proxyInUse ? FailureKind::proxyFailed : FailureKind::cannotConnect, 0};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {FailureKind::cannotConnect, 0};
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return {FailureKind::connectionLost, 0};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return {FailureKind::tls, 0};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_UNSUPPORTED_PROTOCOL:
        // An answer came, but not one that can be read as a reply.
        return {FailureKind::unreadableReply, 0};
    default:
        // Anything else broke the transfer on the way.
        return {FailureKind::connectionLost, 0};
    }
}

} // namespace norvex::net

#pragma once

#include "norvex/test/FaultMix.h"
#include "norvex/test/ScopedEnv.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace norvex::test {

// A loopback stand-in of Baidu's open translation API
// (/api/trans/vip/translate, GET or POST form): checks the appid and the
// sign (MD5 of appid + q + salt + key, computed here on its own) and answers
// one trans_result entry per non-empty line of q, its dst "EN<line>" for
// to=en and "ZH<line>" for to=zh, as the web service's stand-in does. A
// wrong appid gets error_code 52003, a wrong sign 54001; other codes can be
// scripted. Every request is recorded as it arrives.
class BaiduApiStandIn {
public:
    static constexpr const char kAppid[] = "20261217000000001";
    static constexpr const char kKey[] = "StandInKey0123456789";

    struct Request {
        QString q;
        QString from;
        QString to;
        QString appid;
        QString salt;
        QString sign;
        bool accepted = false;
    };

    BaiduApiStandIn();
    ~BaiduApiStandIn();
    BaiduApiStandIn(const BaiduApiStandIn &) = delete;
    BaiduApiStandIn &operator=(const BaiduApiStandIn &) = delete;

    QString baseUrl() const; // "http://127.0.0.1:<port>"
    // NORVEX_BAIDU_API_URL
    [[nodiscard]] ScopedEnv useForBaiduApi() const;

    // The next `count` accepted requests (-1: all) get this error_code.
    void setErrorCode(const QByteArray &code, int count = -1);
    // The next accepted requests, one each in the order queued, get these
    // bodies (JSON) in place of their translation.
    void enqueueReply(const QByteArray &body);

    // Accepted requests that no scripted error or reply answers meet the
    // mix's faults: error_code 54003 (the access limit) in bursts, and
    // dropped connections.
    void setFaultMix(std::shared_ptr<FaultMix> mix);

    std::vector<Request> requests() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace norvex::test

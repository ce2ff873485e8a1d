#pragma once

#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/RewriteContext.h"
#include "norvex/net/ServiceFailure.h"

#include <QString>

#include <memory>
#include <vector>

namespace norvex::engine {

// One way a translation hop can be served: a service's requests and the
// reading of its replies, which classifies every failure (blocked,
// rate-limited with its wait, unreachable, unreadable, refused key, reply
// cut or too long) as a net::ServiceFailure of service(). Nothing else:
// retries, cool-downs, fall-over and the listeners are the hop runner's.
class TranslationBackend {
public:
    virtual ~TranslationBackend() = default;

    // How the settings and the hop observers name it ("web", "gtx", ...).
    virtual Backend kind() const = 0;
    // The service its requests go to, whose failures it raises.
    virtual net::Service service() const = 0;
    // One try of one piece one way, shaped as the hop's web service gives
    // its translation. A back-end may keep what a failed try got through
    // (Baidu's open API, request by request) for the next try of the same
    // piece.
    virtual QString translate(const QString &piece, bool toEnglish) = 0;
    // The same for a piece holding placeholders, with `note` (how to keep
    // them) for a back-end that takes instructions; the others ignore it.
    virtual QString translateWithNote(const QString &piece, bool toEnglish, const QString &note)
    {
        (void)note;
        return translate(piece, toEnglish);
    }
};

// The back-ends of a hop, in the order they are tried.
using BackendLine = std::vector<std::unique_ptr<TranslationBackend>>;

// The back-ends of a hop family in the settings' order, each on its
// service's route; those that lack what they need (the open API without
// appid and key, the chat model without address and model) are left out.
// Made for one text: the Google web back-end computes its tokens for it.
BackendLine backendsFor(HopFamily family, const RunSettings &settings);

// The service a back-end of a hop family sends its requests to.
net::Service serviceOf(Backend backend, HopFamily family);

} // namespace norvex::engine

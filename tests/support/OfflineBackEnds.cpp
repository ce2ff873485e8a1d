#include "norvex/test/OfflineBackEnds.h"

#include "norvex/test/LoopbackSocket.h"

#include <QByteArray>
#include <QtGlobal>

namespace norvex::test {

void keepAlternativeBackEndsOffline()
{
    // Bound and never listening: the port stays ours, and refuses, until the program ends.
    static quint16 port = 0;
    static const loopback::Handle refusing = loopback::bindOnly(port);
    (void)refusing;
    const QByteArray nowhere = "http://127.0.0.1:" + QByteArray::number(port);
    for (const char *name : {"NORVEX_GOOGLE_GTX_URL", "NORVEX_BAIDU_API_URL", "NORVEX_LLM_URL"}) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, nowhere);
    }
}

} // namespace norvex::test

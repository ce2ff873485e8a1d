#pragma once

#include <QString>

// The boundary between the engine and its script-engine module. The module
// holds everything that needs Qt's JavaScript engine (libQt5Qml), so that
// library is loaded only when the first Baidu piece is signed. Only Qt Core
// types and plain values cross this boundary, no exceptions.
namespace norvex::engine::signing {

struct ModuleApi {
    int version;
    // Signs text with the script (webtrans.js with the gtk already in
    // place), giving exactly what a new engine would give. True and the sign
    // in `out`, or false and a message saying why in `out`.
    bool (*sign)(const QString &script, const QString &text, QString &out);
    // The same in an engine built for this one call and dropped afterwards.
    bool (*signInFreshEngine)(const QString &script, const QString &text, QString &out);
    // Script engines made so far by the calling thread, and engines alive in
    // the process: what tests and benchmarks watch to see engines reused,
    // dropped and deleted.
    quint64 (*enginesMadeOnThisThread)();
    qint64 (*enginesAlive)();
};

inline constexpr int kModuleApiVersion = 2;

} // namespace norvex::engine::signing

extern "C" const norvex::engine::signing::ModuleApi *norvex_signing_module();

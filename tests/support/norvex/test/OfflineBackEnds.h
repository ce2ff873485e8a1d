#pragma once

namespace norvex::test {

// Points the alternative back-ends (Google's token-free endpoint, Baidu's
// open API, a chat model) at a loopback port that refuses every connection,
// for the whole test program and the programs it starts, unless the
// environment names them already. A fall-over in a test that did not ask
// for one then fails at once, instead of reaching a real service. Tests
// that want a back-end point its variable at a stand-in for their scope.
void keepAlternativeBackEndsOffline();

} // namespace norvex::test

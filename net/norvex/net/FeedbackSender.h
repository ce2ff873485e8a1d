#pragma once

#include <QString>

namespace norvex::net {

// Sends one feedback text to the feedback server (NORVEX_FEEDBACK_HOST,
// NORVEX_FEEDBACK_PORT): one IPv4 TCP connection, the text's GBK bytes and
// nothing else, then the connection is closed; nothing is read. Returns once
// every byte has been handed to the connection, and never later than the
// request deadline (NORVEX_REQUEST_TIMEOUT) after it began. Throws
// NetworkError (no connection within the connect time-out, refused, failed
// write, the deadline passed), AbortedError (this thread's AbortScope flag
// was raised: given up within a fraction of a second) or
// EncodingError (a character GBK lacks; the connection is then closed
// without any byte sent).
void sendFeedback(const QString &text);

} // namespace norvex::net

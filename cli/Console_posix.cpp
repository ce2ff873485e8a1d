#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace norvex::cli::console {

// Nothing to change: POSIX streams carry bytes as they are and terminals
// take UTF-8.
struct Session::Saved {};

Session::Session() = default;
Session::~Session() = default;

bool isTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

int terminalColumns(std::FILE *stream)
{
    winsize size = {};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

} // namespace norvex::cli::console

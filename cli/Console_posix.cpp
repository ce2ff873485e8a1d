#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace norvex::cli::console {

// Nothing to change: POSIX streams carry bytes as they are and terminals
// take UTF-8.
struct Session::Saved {};

Session::Session() = default;
Session::~Session() = default;

std::FILE *separateResultFromDiagnostics()
{
    std::fflush(stdout);
    const int resultFd = ::dup(STDOUT_FILENO);
    if (resultFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return stdout;
    std::FILE *result = ::fdopen(resultFd, "wb");
    return result != nullptr ? result : stdout;
}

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

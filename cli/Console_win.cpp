#include "Console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <optional>

namespace norvex::cli::console {
namespace {

HANDLE handleOf(std::FILE *stream)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

// A console, as opposed to a file, a pipe or the NUL device (which _isatty
// also counts as a character device).
bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

} // namespace

struct Session::Saved {
    UINT outputCodePage = 0;
    std::optional<DWORD> errorMode; // standard error's console mode, when changed
};

Session::Session() : m_saved(std::make_unique<Saved>())
{
    // The C runtime would turn "\n" into "\r\n" and stop reading at Ctrl-Z;
    // articles and results are bytes, the same as on every other system.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);

    // Everything is written as UTF-8; the console shows it as such instead of
    // in the system's code page.
    m_saved->outputCodePage = GetConsoleOutputCP();
    if (m_saved->outputCodePage != 0)
        SetConsoleOutputCP(CP_UTF8);

    // The progress bar redraws its line with control sequences.
    const HANDLE error = handleOf(stderr);
    DWORD mode = 0;
    if (isConsole(error) && GetConsoleMode(error, &mode) != 0 && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
        m_saved->errorMode = mode;
}

// The console outlives the program: give it back its code page and mode.
Session::~Session()
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (m_saved->outputCodePage != 0)
        SetConsoleOutputCP(m_saved->outputCodePage);
    if (m_saved->errorMode)
        SetConsoleMode(handleOf(stderr), *m_saved->errorMode);
}

bool isTerminal(std::FILE *stream)
{
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    // Without control sequences a redrawn line would show as litter.
    return isConsole(handle) && GetConsoleMode(handle, &mode) != 0 && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int terminalColumns(std::FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (GetConsoleScreenBufferInfo(handleOf(stream), &info) == 0)
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace norvex::cli::console

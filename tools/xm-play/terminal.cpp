#include "terminal.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace play {

namespace {

bool keyboard = false;       // keys are read from a terminal
size_t shownLength = 0;      // of the status line on screen; 0: none

// The width of a piece of UTF-8 text on the terminal: continuation bytes take
// no column.
size_t columnsOf(const std::string& text, size_t* bytesForColumns, size_t limit) {
    size_t columns = 0, i = 0;
    for (; i < text.size(); i++) {
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continuation) {
            if (columns == limit) break;
            columns++;
        }
    }
    if (bytesForColumns) *bytesForColumns = i;
    return columns;
}

}  // namespace

#ifdef _WIN32

// The console keeps its mode: _getch reads keys without Enter and without echo.
bool takeKeyboard() {
    keyboard = _isatty(_fileno(stdin)) != 0;
    return keyboard;
}

void restoreTerminal() { clearStatus(); }

Key readKey(int timeoutMs) {
    const DWORD start = GetTickCount();
    do {
        while (keyboard && _kbhit()) {
            const int c = _getch();
            if (c == 0 || c == 0xE0) {
                _getch();  // the second half of an arrow or function key
                continue;
            }
            if (c == 'q' || c == 'Q' || c == 27) return Key::quit;
            if (c == 'n' || c == 'N') return Key::next;
            if (c == ' ') return Key::pause;
        }
        Sleep(10);
    } while (GetTickCount() - start < DWORD(timeoutMs));
    return Key::none;
}

bool statusOnTerminal() { return _isatty(_fileno(stderr)) != 0; }

int terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

// The console may not know escape sequences: spaces overwrite what was longer.
void showStatus(const std::string& line) {
    size_t bytes = 0;
    const size_t width = terminalColumns() > 1 ? size_t(terminalColumns() - 1) : 1;
    const size_t columns = columnsOf(line, &bytes, width);
    std::string out(1, '\r');
    out.append(line, 0, bytes);
    if (columns < shownLength) out += std::string(shownLength - columns, ' ');
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    shownLength = columns ? columns : 1;
}

void clearStatus() {
    if (!shownLength) return;
    std::fprintf(stderr, "\r%*s\r", int(shownLength), "");
    std::fflush(stderr);
    shownLength = 0;
}

#else

namespace {

termios saved;                       // the terminal's own settings
volatile sig_atomic_t changed = 0;   // saved is to be put back
volatile sig_atomic_t statusUp = 0;  // a status line is on screen

void applyKeyMode() {
    termios keys = saved;
    keys.c_lflag &= tcflag_t(~(ICANON | ECHO));  // Ctrl-C and Ctrl-Z still signal
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) changed = 1;
}

// Async-signal-safe: the settings back and the status line cleared.
void restoreNow() {
    if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (statusUp) {
        const ssize_t ignored = write(STDERR_FILENO, "\r\033[K", 4);
        (void)ignored;
    }
}

// Ends as the signal would have ended the program, with the terminal restored.
void onEndingSignal(int signal) {
    restoreNow();
    changed = 0;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Ctrl-Z: the shell gets its terminal back while the program is stopped, and
// the keys are taken again when it goes on.
void onStop(int) {
    restoreNow();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);  // stops here until SIGCONT
    applyKeyMode();
    std::signal(SIGTSTP, onStop);
}

}  // namespace

bool takeKeyboard() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, onEndingSignal);
    std::signal(SIGTSTP, onStop);
    std::atexit(restoreTerminal);
    applyKeyMode();
    keyboard = changed != 0;
    return keyboard;
}

void restoreTerminal() {
    clearStatus();
    if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    changed = 0;
}

Key readKey(int timeoutMs) {
    if (!keyboard) {
        poll(nullptr, 0, timeoutMs);
        return Key::none;
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, timeoutMs) <= 0) return Key::none;
    unsigned char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) {
        keyboard = false;  // the terminal has gone: no more keys
        return Key::none;
    }
    if (c == 27) {
        // Escape alone quits; Escape followed at once by more is a key such as
        // an arrow, whose bytes are read and dropped.
        bool sequence = false;
        while (poll(&in, 1, 30) > 0 && read(STDIN_FILENO, &c, 1) == 1) sequence = true;
        return sequence ? Key::none : Key::quit;
    }
    if (c == 'q' || c == 'Q') return Key::quit;
    if (c == 'n' || c == 'N') return Key::next;
    if (c == ' ') return Key::pause;
    return Key::none;
}

bool statusOnTerminal() { return isatty(STDERR_FILENO) != 0; }

int terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void showStatus(const std::string& line) {
    size_t bytes = 0;
    // One column spare: writing the last one would wrap on some terminals.
    const size_t width = terminalColumns() > 1 ? size_t(terminalColumns() - 1) : 1;
    columnsOf(line, &bytes, width);
    std::string out(1, '\r');
    out.append(line, 0, bytes);
    out += "\033[K";
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    shownLength = 1;
    statusUp = 1;
}

void clearStatus() {
    if (!shownLength) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shownLength = 0;
    statusUp = 0;
}

#endif

}  // namespace play

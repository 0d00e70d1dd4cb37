#include "terminal.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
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

bool keyboard = false;            // keys are read from a terminal
bool escapes = false;             // the terminal takes escape sequences: blocks of lines
size_t shownLines = 0;            // of the block on screen; 0: none
std::vector<std::string> shown;   // the block on screen, to skip a redraw that changes nothing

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

// One column spare: writing the last one would wrap on some terminals.
std::string cutToWidth(const std::string& line) {
    const size_t width = terminalColumns() > 1 ? size_t(terminalColumns() - 1) : 1;
    size_t bytes = 0;
    columnsOf(line, &bytes, width);
    return line.substr(0, bytes);
}

void writeOut(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// From the end of the block's last line to the start of its first.
std::string toBlockStart() {
    return shownLines > 1 ? "\033[" + std::to_string(shownLines - 1) + "A\r" : "\r";
}

void noteBlock(size_t lines);  // for the signal handlers, below

// Rewrites the block with escape sequences: each line cleared to its end,
// what the old block had below the new one cleared as well.
void drawBlock(const std::vector<std::string>& lines) {
    std::string out = toBlockStart();
    for (size_t i = 0; i < lines.size(); i++) {
        if (i > 0) out += "\n\r";
        out += cutToWidth(lines[i]);
        out += "\033[K";
    }
    if (lines.size() < shownLines) out += "\033[J";
    writeOut(out);
    shownLines = lines.size();
    noteBlock(shownLines);
}

void clearBlock() {
    if (!shownLines) return;
    writeOut(toBlockStart() + (shownLines > 1 ? "\033[J" : "\033[K"));
    shownLines = 0;
    noteBlock(0);
    shown.clear();
}

}  // namespace

#ifdef _WIN32

namespace {
void noteBlock(size_t) {}
size_t plainShown = 0;  // columns of the status line drawn without escape sequences

// Without escape sequences, one line: spaces overwrite what was longer.
void drawPlainLine(const std::string& line) {
    size_t bytes = 0;
    const size_t width = terminalColumns() > 1 ? size_t(terminalColumns() - 1) : 1;
    const size_t columns = columnsOf(line, &bytes, width);
    std::string out(1, '\r');
    out.append(line, 0, bytes);
    if (columns < plainShown) out += std::string(plainShown - columns, ' ');
    writeOut(out);
    plainShown = columns ? columns : 1;
}
}  // namespace

// The console's key events, read as they come: waiting on the input handle
// is what makes Wine's console take keys from a Unix terminal (_kbhit alone
// never sees them there).
bool takeKeyboard() {
    keyboard = _isatty(_fileno(stdin)) != 0;
    return keyboard;
}

void restoreTerminal() { clearStatus(); }

namespace {

int keyOf(const KEY_EVENT_RECORD& event) {
    switch (event.wVirtualKeyCode) {
        case VK_LEFT: return KEY_LEFT;
        case VK_RIGHT: return KEY_RIGHT;
        case VK_UP: return KEY_UP;
        case VK_DOWN: return KEY_DOWN;
        case VK_PRIOR: return KEY_PAGE_UP;
        case VK_NEXT: return KEY_PAGE_DOWN;
        case VK_ESCAPE: return KEY_ESCAPE;
        default: break;
    }
    const unsigned char c = static_cast<unsigned char>(event.uChar.AsciiChar);
    return c > 0 && c < 128 ? int(c) : KEY_NONE;
}

}  // namespace

int readKey(int timeoutMs) {
    if (!keyboard) {
        Sleep(DWORD(timeoutMs));
        return KEY_NONE;
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= DWORD(timeoutMs) || WaitForSingleObject(in, DWORD(timeoutMs) - spent) != WAIT_OBJECT_0)
            return KEY_NONE;
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputA(in, &record, 1, &read)) {
            keyboard = false;  // not a console after all: no keys
            return KEY_NONE;
        }
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            const int key = keyOf(record.Event.KeyEvent);
            if (key != KEY_NONE) return key;
        }
    }
}

// Escape sequences where the console takes them (Windows 10 and later). Wine's
// console accepts the mode and writes the sequences as text: there one status
// line, redrawn with spaces.
bool statusOnTerminal() {
    if (_isatty(_fileno(stderr)) == 0) return false;
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    escapes = !wine && GetConsoleMode(console, &mode) &&
              SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

bool blocksOnTerminal() { return escapes; }

int terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

int terminalRows() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Bottom - info.srWindow.Top + 1;
    return 24;
}

void showLines(const std::vector<std::string>& lines) {
    if (lines.empty() || lines == shown) return;
    shown = lines;
    if (escapes) {
        drawBlock(lines);
    } else {
        drawPlainLine(lines.back());
    }
}

void clearStatus() {
    if (escapes) {
        clearBlock();
        return;
    }
    shown.clear();
    if (!plainShown) return;
    std::fprintf(stderr, "\r%*s\r", int(plainShown), "");
    std::fflush(stderr);
    plainShown = 0;
}

#else

namespace {

termios saved;                        // the terminal's own settings
volatile sig_atomic_t changed = 0;    // saved is to be put back
volatile sig_atomic_t blockUp = 0;    // lines of the block on screen
volatile sig_atomic_t blockGone = 0;  // the block was cleared while stopped: draw it anew

void noteBlock(size_t lines) { blockUp = sig_atomic_t(lines); }

void applyKeyMode() {
    termios keys = saved;
    keys.c_lflag &= tcflag_t(~(ICANON | ECHO));  // Ctrl-C and Ctrl-Z still signal
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) changed = 1;
}

// Async-signal-safe: the settings back and the block cleared.
void restoreNow() {
    if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    const int lines = blockUp;
    if (lines <= 0) return;
    char out[32];
    size_t at = 0;
    if (lines > 1) {
        // "ESC [ n A": up to the block's first line.
        char digits[12];
        int count = 0;
        for (int n = lines - 1; n > 0; n /= 10) digits[count++] = char('0' + n % 10);
        out[at++] = '\033';
        out[at++] = '[';
        while (count > 0) out[at++] = digits[--count];
        out[at++] = 'A';
    }
    out[at++] = '\r';
    out[at++] = '\033';
    out[at++] = '[';
    out[at++] = lines > 1 ? 'J' : 'K';
    const ssize_t ignored = write(STDERR_FILENO, out, at);
    (void)ignored;
}

// Ends as the signal would have ended the program, with the terminal restored.
void onEndingSignal(int signal) {
    restoreNow();
    changed = 0;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Ctrl-Z: the shell gets its terminal back while the program is stopped, and
// the keys are taken again when it goes on; the block is drawn anew.
void onStop(int) {
    restoreNow();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);  // stops here until SIGCONT
    blockUp = 0;
    blockGone = 1;
    applyKeyMode();
    std::signal(SIGTSTP, onStop);
}

// The key a sequence after Escape stands for: CSI or SS3, parameters, one
// final byte. Waits a little for each byte, as they arrive together.
int readSequence(pollfd& in) {
    unsigned char c = 0;
    if (poll(&in, 1, 30) <= 0 || read(STDIN_FILENO, &c, 1) != 1) return KEY_ESCAPE;
    if (c != '[' && c != 'O') return KEY_NONE;  // Alt and a key
    std::string parameters;
    for (int i = 0; i < 16; i++) {
        if (poll(&in, 1, 30) <= 0 || read(STDIN_FILENO, &c, 1) != 1) return KEY_NONE;
        if (c >= 0x40 && c <= 0x7E) break;
        parameters += char(c);
    }
    switch (c) {
        case 'A': return KEY_UP;
        case 'B': return KEY_DOWN;
        case 'C': return KEY_RIGHT;
        case 'D': return KEY_LEFT;
        case '~': return parameters == "5" ? KEY_PAGE_UP : parameters == "6" ? KEY_PAGE_DOWN : KEY_NONE;
        default: return KEY_NONE;
    }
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

int readKey(int timeoutMs) {
    if (!keyboard) {
        poll(nullptr, 0, timeoutMs);
        return KEY_NONE;
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, timeoutMs) <= 0) return KEY_NONE;
    unsigned char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) {
        keyboard = false;  // the terminal has gone: no more keys
        return KEY_NONE;
    }
    if (c == 27) return readSequence(in);
    return c < 128 ? int(c) : KEY_NONE;
}

bool statusOnTerminal() {
    escapes = isatty(STDERR_FILENO) != 0;
    return escapes;
}

bool blocksOnTerminal() { return escapes; }

int terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

int terminalRows() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    return 24;
}

void showLines(const std::vector<std::string>& lines) {
    if (blockGone) {
        blockGone = 0;
        shownLines = 0;
        shown.clear();
    }
    if (lines.empty() || lines == shown) return;
    shown = lines;
    drawBlock(lines);
}

void clearStatus() { clearBlock(); }

#endif

void showStatus(const std::string& line) { showLines({line}); }

void printAbove(const std::string& text) {
    clearStatus();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace play

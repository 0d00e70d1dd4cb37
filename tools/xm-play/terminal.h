// The terminal while xm-play plays: keys read one at a time without Enter, and
// one status line rewritten in place. Whatever way the program ends (normal
// exit, Ctrl-C, a kill, Ctrl-Z), the terminal gets its own settings back.
#pragma once
#include <string>

namespace play {

enum class Key { none, quit, next, pause };

// Takes the keyboard when standard input is a terminal (false otherwise: no
// keys are read) and arranges for the terminal to be restored on every way out.
bool takeKeyboard();
// Gives the terminal its settings back; harmless when they were never changed.
void restoreTerminal();

// Waits up to timeoutMs for a key: q or Escape quit, n next, Space pause;
// other keys (arrows and the like included) are read and ignored.
Key readKey(int timeoutMs);

// True when status lines go to a terminal (standard error).
bool statusOnTerminal();
// Columns of the terminal, 80 when it does not say.
int terminalColumns();
// Rewrites the status line: cut to the terminal's width, rest of the line cleared.
void showStatus(const std::string& line);
// Clears the status line, so that a message or the shell prompt starts on a clean line.
void clearStatus();

}  // namespace play

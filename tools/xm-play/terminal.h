// The terminal while xm-play plays: keys read one at a time without Enter, and
// a block of lines (the status line, or a view ending in it) rewritten in
// place. Whatever way the program ends (normal exit, Ctrl-C, a kill, Ctrl-Z),
// the terminal gets its own settings back and the block is cleared.
#pragma once
#include <string>
#include <vector>

namespace play {

// What readKey returns: a character key as its ASCII code, the keys that
// send none as these.
enum : int {
    KEY_NONE = 0,
    KEY_ESCAPE = 27,
    KEY_LEFT = 256,
    KEY_RIGHT,
    KEY_UP,
    KEY_DOWN,
    KEY_PAGE_UP,
    KEY_PAGE_DOWN,
};

// Takes the keyboard when standard input is a terminal (false otherwise: no
// keys are read) and arranges for the terminal to be restored on every way out.
bool takeKeyboard();
// Gives the terminal its settings back; harmless when they were never changed.
void restoreTerminal();

// Waits up to timeoutMs for a key. Escape alone is KEY_ESCAPE; the arrows and
// Page Up/Down are recognised, other sequences are read and dropped (KEY_NONE).
int readKey(int timeoutMs);

// True when status lines go to a terminal (standard error).
bool statusOnTerminal();
// True when more than one line can be rewritten in place (a terminal that
// takes escape sequences): the views need it.
bool blocksOnTerminal();
// Columns and rows of the terminal, 80 x 24 when it does not say.
int terminalColumns();
int terminalRows();
// Rewrites the block on screen with these lines, each cut to the terminal's
// width; the cursor stays at the end of the last one.
void showLines(const std::vector<std::string>& lines);
// One status line.
void showStatus(const std::string& line);
// Clears the block, so that a message or the shell prompt starts on a clean line.
void clearStatus();
// Writes text (whole lines) where the block was; the block is drawn anew below
// it by the next showLines.
void printAbove(const std::string& text);

}  // namespace play

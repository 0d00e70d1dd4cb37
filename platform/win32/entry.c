// The programs' entry point, in place of the C runtime's start-up code. The
// programs read no command line, and GCC runs static constructors from main
// itself; what the runtime's start did that they need is the x87 unit's
// precision.
#include <float.h>
#include <stdlib.h>
#include <windows.h>

int main(void);

void WinMainCRTStartup(void) {
    // 64-bit x87 precision, as the runtime's start sets it: the maths functions
    // compute on the x87 unit (the mixer thread resets it the same way).
    _fpreset();
    ExitProcess((UINT)main());
}

// GCC's call at the start of main registers the static destructors here. The
// start-up code left out would have supplied it; msvcrt's own list keeps them.
int atexit(void (*function)(void)) { return _onexit((_onexit_t)function) ? 0 : -1; }

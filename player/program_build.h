// The engine inside scope-player and plain-player is compiled from these same
// sources with XM_PROGRAM_MODE set to the one playback mode the program plays
// in (0 default, 1 FastTracker 2). Such a program plays one module on one
// thread's say, so its engine keeps only what that needs: the other mode's
// rules are left out, the mixer runs one compact frame loop in place of its
// fast variants (the same arithmetic, so the same bytes), and the load report
// needs no per-thread storage. The libraries and tools are built without it.
#pragma once

#ifdef XM_PROGRAM_MODE
#define XM_THREAD_LOCAL
#define XM_COMPACT_MIXER 1
#else
#define XM_THREAD_LOCAL thread_local
#endif

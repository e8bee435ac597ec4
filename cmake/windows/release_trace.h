/* Forced into every BOINC source of the Windows build: BOINC's own Windows programs are built
   with Visual C++, where a release build compiles its trace calls to nothing; its headers turn
   them on for every mingw build, and the GUI RPC client would then write a line to stderr.txt at
   each connection that fails. Released programs trace nothing, on Linux as on Windows. */
#include "diagnostics.h"
#undef BOINCTRACE
#define BOINCTRACE(...) ((void)0)

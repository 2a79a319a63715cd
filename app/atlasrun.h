// The main procedure: the start-up dialogue, the preparation of the patent
// and address tables, and the windows of years.
//
// A run takes the lock of the working directory, asks for the window
// length, opens and checks the four input tables, rewrites `nr` of the
// addresses (and, after the first window, the deleted flags of the
// patents), groups the addresses once, computes the windows on all cores
// and writes their files in window order, then the files that the last
// windows leave.
#ifndef ATLASRUN_APP_ATLASRUN_H_
#define ATLASRUN_APP_ATLASRUN_H_

#include "platform/console.h"

namespace app {

// Runs the whole program on the tables of the current directory and returns
// the process exit code: 0 for a complete run, 1 for an error, 2 when a
// window had to be left without its files.
int RunAtlas(platform::Console& console);

}  // namespace app

#endif  // ATLASRUN_APP_ATLASRUN_H_

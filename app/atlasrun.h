// The main procedure: start-up dialogue, preparation and the window loop.
//
// RunAtlas asks for the window length, prepares the patent and address
// tables once, then walks the years present in the patent table: each year
// starts one window of `nryears` years as long as the window ends by the
// last year. A window builds its places; a window with places goes on to
// the counts, the occurrence and co-occurrence tables and the output
// procedure. Errors of the runtime end the run through its default handling.
#ifndef ATLASRUN_APP_ATLASRUN_H_
#define ATLASRUN_APP_ATLASRUN_H_

#include "app/session.h"
#include "platform/console.h"

namespace app {

// Runs the whole program on the tables of the current directory and returns
// the process exit code: 0 for a complete run, 1 for an error, 2 when a
// window had to be left without outputs.
int RunAtlas(platform::Console& console);

// The banner and the window-length prompt; leaves `nryears` set.
void StartUp(Session& session);

// The output procedure: the files of one window from its tables.
void Output(Session& session);

}  // namespace app

#endif  // ATLASRUN_APP_ATLASRUN_H_

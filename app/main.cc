// atlasrun: maps where inventors work together, one window of years at a
// time, from the patent and address tables of the current directory.
#include "app/atlasrun.h"
#include "platform/console.h"
#include "platform/error.h"

int main() {
  if (!platform::OpenClosedStandardDescriptors()) return 1;
  platform::InstallSignalHandlers();
  return app::RunAtlas(platform::Console::Standard());
}

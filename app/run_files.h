// The files a run leaves, written in window order.
//
// Each window leaves its place table, and a complete window its map-overlay
// and network files; a complete window then erases the scratch tables of the
// directory ("temp*.dbf" and "wftem*.*", but never an input table). The
// tables and files that each window replaces ("matrix", "coocc", "geotemp",
// "temp.txt", the window address table "temp2a" and the index files) are
// written once, after the last window, as the last window that made each of
// them left it.
#ifndef ATLASRUN_APP_RUN_FILES_H_
#define ATLASRUN_APP_RUN_FILES_H_

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window.h"
#include "app/window_places.h"
#include "platform/dbf_file.h"
#include "platform/files.h"

namespace app {

// Every name a run over the windows of `prep` may write: per window its
// place table, map-overlay and network files; the tables, files and index
// files that the windows and the preparation leave.
std::vector<std::string> OutputNames(const Preparation& prep);

// The occurrence table of a complete window in a new "matrix.dbf" that is
// not yet in place; get() gives the file, or throws the error of writing
// it, when the table is due. A cancelled write gives no file.
using OccurrenceFile = std::future<std::unique_ptr<platform::AtomicFile>>;

// Writes the occurrence table of `complete` now, on this thread; its error
// waits in the result.
OccurrenceFile WriteOccurrenceFile(const CompleteWindow& complete,
                                   const std::atomic<bool>& cancel);

class RunFiles {
 public:
  // `address_file` is the address table as the run leaves it on disk: its
  // rewrite, which the window address table waits for, or the file as read.
  RunFiles(const RunInputs& run, std::shared_future<platform::TableLayout> address_file)
      : run_(run), address_file_(std::move(address_file)) {}

  // Reports the window's warnings and writes its files. `occurrences` is
  // the occurrence table of a complete window when it was written ahead.
  void WriteWindow(WindowResult&& result, OccurrenceFile&& occurrences = {});
  // Writes what the last windows leave.
  void Finish();
  // Whether a window was left without its files (too many places).
  bool incomplete() const { return incomplete_; }

 private:
  struct LastWindow {
    Window window;
    WindowResult::Kind kind;
    std::string place_index;
  };
  // The last complete window, with its occurrence table if written ahead.
  struct LastComplete {
    CompleteWindow window;
    std::string place_index;
    OccurrenceFile occurrences;
  };

  void WriteAddressTable(const std::vector<uint32_t>& members, bool placeholder) const;
  void WriteAddressIndexes(const std::vector<uint32_t>& last_members) const;
  std::vector<uint32_t> AddressesByKey(const std::vector<uint32_t>& members) const;
  std::vector<uint32_t> AddressesByPatentAndKey(const WindowPatents& patents) const;

  const RunInputs& run_;
  const std::shared_future<platform::TableLayout> address_file_;
  bool incomplete_ = false;
  // The last window, the last one whose places were counted, and the last
  // complete one.
  std::optional<LastWindow> last_;
  std::optional<Window> last_counted_;
  std::optional<LastComplete> last_complete_;
};

}  // namespace app

#endif  // ATLASRUN_APP_RUN_FILES_H_

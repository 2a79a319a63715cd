// Work areas: numbered slots that each hold one open table.
//
// A WorkArea holds a table with its record pointer, end-of-file and found
// flags, its one controlling index, its filter and its relations into other
// areas. Moves (top, bottom, go to, skip, seek) follow the controlling index
// and pass over records the filter hides; after every move each relation
// positions its target area by a seek of the key in the target's controlling
// index. At end of file every field reads blank. The Workspace owns the three
// areas, the aliases "b" and "c", and the settings (unique index).
#ifndef ATLASRUN_PLATFORM_WORK_AREA_H_
#define ATLASRUN_PLATFORM_WORK_AREA_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf_file.h"
#include "platform/index.h"
#include "platform/table.h"

namespace platform {

struct Settings {
  bool unique = false;  // the unique-index setting
};

// A filter or scope condition: its text and its compiled form, evaluated on
// the area's current record at each test.
struct Condition {
  std::string text;
  std::function<bool(const Table&, uint32_t recno)> holds;
};

class WorkArea {
 public:
  WorkArea(int number, const Settings& settings);
  ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  int number() const { return number_; }
  bool used() const { return table_ != nullptr; }
  // The open table; an Error when the area is empty.
  Table& table();
  const Table& table() const;

  // Opens table `name` (closing what the area held) at its first record.
  void Use(const std::string& name);
  // Writes back what changed and empties the area (table, index, filter,
  // relations).
  void Close();

  // Builds index file `file` over every record (filter and deleted flags
  // ignored), makes it the only and controlling index and goes to the top.
  // With `unique`, or the unique setting on, walks show only the first
  // record of each key.
  void IndexOn(const KeyExpr& key, const std::string& file, bool unique);
  // Opens the existing index file `file` as the only and controlling index
  // (not unique) and goes to the top.
  void SetIndex(const std::string& file, const KeyExpr& key);

  void SetFilter(Condition filter);
  void ClearFilter();

  // After every move of this area, positions `target` by seeking `key` (of
  // this area's current record) in the target's controlling index.
  void SetRelation(WorkArea& target, const KeyExpr& key);
  void ClearRelations();

  void GoTop();
  void GoBottom();
  // Record number `recno` (filter ignored); outside 1..count gives end of
  // file.
  void GoTo(uint32_t recno);
  // To the next visible record in controlling order (the next key, when the
  // index is unique).
  void Skip();
  // Seeks in the controlling index: the first visible entry whose key begins
  // with `text` (compared on at most the key width). Sets and returns the
  // found flag; not found leaves the area at end of file.
  bool Seek(std::string_view text);
  bool Seek(double number);

  bool eof() const { return eof_; }
  bool found() const { return found_; }
  // Current record number; record_count + 1 at end of file.
  uint32_t recno() const;

  // Fields of the current record (blank at end of file).
  std::string_view Text(int field) const;
  double Number(int field) const;
  bool Deleted() const;
  // Stores into the current record, keeping the controlling index current.
  // At end of file: the Error "attempt to replace FIELD on EOF;area <name>".
  void Replace(int field, std::string_view value);
  void Replace(int field, double value);

  // Appends a blank record and stands on it.
  uint32_t AppendBlank();
  // Walks the visible records from the top in controlling order, then calls
  // `update` for each of them in that order, standing on it with the
  // relations positioned for it; afterwards the controlling index
  // is brought up to date at once. Every record reached is updated, also when
  // the update changes its key. Ends at end of file.
  void UpdateAll(const std::function<void(Table&, uint32_t recno)>& update);

  // Copies the visible records for which `condition` holds, walking from the
  // top in controlling order and following the relations, to the new table
  // `name` with all fields of this one (deleted flags carried). Ends at end
  // of file; `condition` reads the areas as they stand on each record.
  void CopyTo(const std::string& name, const std::function<bool()>& condition);
  // A new empty table `name` with all fields of this one; not opened.
  void CopyStructure(const std::string& name) const;
  // A new structure table `name` with one record per field of this one.
  void CopyStructureExtended(const std::string& name) const;
  // Appends every record of table `name`, in record order, copying the
  // values of the fields both tables name (deleted flags carried).
  void AppendFrom(const std::string& name);
  // Creates the empty structure table `name` and opens it here.
  void CreateStructureTable(const std::string& name);
  // Creates table `name` from structure table `structure` (replacing a file
  // of that name) and leaves it open here.
  void CreateFrom(const std::string& name, const std::string& structure);

 private:
  // Positions count entries in controlling order: index order, or record
  // order (position = recno - 1) when no index is open.
  size_t EntryCount() const;
  uint32_t RecnoAtPosition(size_t position) const;
  // Whether a walk shows the entry: visible, and first of its key when the
  // index is unique.
  bool Shown(size_t position) const;
  void MoveToPosition(size_t position);
  void MoveToRecord(uint32_t recno);
  void SetEof();
  void SyncRelations();
  bool Visible(uint32_t recno) const;
  size_t CurrentPosition() const;
  bool SeekKey(std::string_view key);
  void RefreshKey(uint32_t recno);
  // Builds index file `file` of the table by index_key_, or copies the one
  // built before over the same records.
  std::unique_ptr<Index> BuildIndex(const std::string& file,
                                    const std::string& key_text);
  void RebuildIndex();
  // Saves the index when records changed it since it was built or opened,
  // then drops it.
  void CloseIndex();

  struct Relation {
    WorkArea* target;
    BoundKey key;
    std::string text;
    // While records are copied, the key the target was last positioned by:
    // nothing else moves the target then, so the same key needs no seek.
    std::string copied_key;
    bool has_copied_key = false;
  };

  int number_;
  const Settings& settings_;
  std::unique_ptr<Table> table_;
  std::unique_ptr<Index> index_;
  BoundKey index_key_;
  bool index_changed_ = false;
  bool unique_ = false;
  Condition filter_;
  std::vector<Relation> relations_;
  uint32_t recno_ = 0;
  mutable size_t position_hint_ = 0;
  bool eof_ = true;
  bool found_ = false;
  bool copying_ = false;
};

// Reads structure table `structure` (fields FIELD_NAME, FIELD_TYPE,
// FIELD_LEN, FIELD_DEC; one field per record, first to last) into a layout.
Layout ReadStructure(const std::string& structure);

// The three work areas and the settings they share.
class Workspace {
 public:
  Workspace();
  // Area 1, 2 or 3.
  WorkArea& area(int number);
  // The area an alias names: "b" is 2, "c" is 3 (either case).
  WorkArea& alias(std::string_view name);
  Settings& settings() { return settings_; }
  // Closes every area, writing back what changed. Goes on closing the other
  // areas when one fails, then throws the first Error.
  void CloseAll();

 private:
  Settings settings_;
  std::unique_ptr<WorkArea> areas_[3];
};

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_WORK_AREA_H_

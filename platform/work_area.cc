/*
 * Each WorkArea owns at most one open Table with a current record, an optional Index, a filter and
 * relations to other areas. Moves work on positions: index order when an index is set, record
 * order otherwise. They skip entries that the filter or a unique index hides. They end with
 * SyncRelations, so each related area seeks the key of the new current record. Index building goes
 * through a process-wide IndexCache keyed by the table's content identity. Workspace owns three
 * areas sharing one Settings.
 */
#include "platform/work_area.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <list>

#include "platform/error.h"
#include "platform/value.h"

namespace platform {

namespace {

// The fields of a structure table.
Layout StructureLayout(const std::string& name) {
  return MakeLayout(name, {Field{"FIELD_NAME", 'C', 10, 0, 0},
                           Field{"FIELD_TYPE", 'C', 1, 0, 0},
                           Field{"FIELD_LEN", 'N', 3, 0, 0},
                           Field{"FIELD_DEC", 'N', 4, 0, 0}});
}

// A structure-table number as a field width or decimals; values no field can
// have are kept out of int range so MakeLayout rejects them.
int StructureNumber(double value) {
  // Clamping to -1 .. 1e6 keeps the cast to int in range: -7 becomes -1 and 5e9 becomes 1000000.
  return static_cast<int>(std::clamp(value, -1.0, 1e6));
}

// How AppendFrom carries one field of the source into the target.
enum class CopyKind { kNumber, kText, kRaw };

struct FieldCopy {
  int target;
  int source;
  CopyKind kind;
};

// Fields pair by name. Two numeric fields copy by value, two text fields by text, and two other
// fields of one type byte for byte. Any other pairing is skipped, leaving the target field blank.
std::vector<FieldCopy> MatchFields(const Table& target, const Table& source) {
  std::vector<FieldCopy> copies;
  for (int t = 0; t < target.field_count(); ++t) {
    const Field& to = target.fields()[t];
    int s = source.FieldIndex(to.name);
    if (s < 0) continue;
    const Field& from = source.fields()[s];
    if (to.IsNumeric() && from.IsNumeric()) {
      copies.push_back({t, s, CopyKind::kNumber});
    } else if (to.type == 'C' && from.type == 'C') {
      copies.push_back({t, s, CopyKind::kText});
    } else if (to.type == from.type) {
      copies.push_back({t, s, CopyKind::kRaw});
    }
  }
  return copies;
}

void CopyFields(const std::vector<FieldCopy>& copies, const Table& source,
                uint32_t from, Table& target, uint32_t to) {
  for (const FieldCopy& copy : copies) {
    switch (copy.kind) {
      case CopyKind::kNumber:
        // The results of SetNumber and SetText are not checked: a number too wide stays blank, and
        // a long text is stored cut.
        target.SetNumber(to, copy.target, source.Number(from, copy.source));
        break;
      case CopyKind::kText:
        target.SetText(to, copy.target, source.Text(from, copy.source));
        break;
      case CopyKind::kRaw: {
        const size_t width =
            static_cast<size_t>(target.fields()[copy.target].length);
        // Raw bytes are cut to the target width before the store.
        target.SetText(to, copy.target,
                       source.Raw(from, copy.source).substr(0, width));
        break;
      }
    }
  }
  // The deletion mark travels with the record.
  if (source.Deleted(from)) target.SetDeleted(to, true);
}

// The indexes built last over tables whose records are those of a file, by
// the file's identity and the key: the program indexes the same unchanged
// tables again in every year window, and a copy costs far less than a sort.
// The most recently used are kept, within a count and a memory budget.
class IndexCache {
 public:
  static IndexCache& Instance() {
    static IndexCache cache;
    return cache;
  }

  // The index kept for these records and key, or null.
  const Index* Find(const std::string& content_id, const std::string& key_text,
                    const BoundKey& key) {
    // A match also needs the same key width and key type, so the same key text bound differently
    // is not reused. A hit moves to the front of the list.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->content_id == content_id && it->key_text == key_text &&
          it->index->key_width() == key.width &&
          it->index->numeric() == key.numeric) {
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().index.get();
      }
    }
    return nullptr;
  }

  void Keep(const std::string& content_id, const Index& index) {
    // This is a rough memory estimate of key bytes plus 12 per entry: a million 8-byte keys count
    // as 20,000,000 bytes.
    const size_t bytes =
        index.size() * (static_cast<size_t>(index.key_width()) + 12);
    // An index larger than the whole budget is never kept.
    if (bytes > kMaxBytes) return;
    entries_.push_front(
        Entry{content_id, index.key_text(), index.Copy(index.file()), bytes});
    bytes_ += bytes;
    // The least recently used entries at the back go first, until at most 16 entries and 256 MiB
    // remain.
    while (entries_.size() > kMaxEntries || bytes_ > kMaxBytes) {
      bytes_ -= entries_.back().bytes;
      entries_.pop_back();
    }
  }

 private:
  static constexpr size_t kMaxEntries = 16;
  static constexpr size_t kMaxBytes = size_t{256} << 20;

  struct Entry {
    std::string content_id;
    std::string key_text;
    std::unique_ptr<Index> index;
    size_t bytes;  // about what the index holds in memory
  };

  std::list<Entry> entries_;  // most recently used first
  size_t bytes_ = 0;
};

}  // namespace

WorkArea::WorkArea(int number, const Settings& settings)
    : number_(number), settings_(settings) {}

WorkArea::~WorkArea() {
  try {
    Close();
  } catch (const Error& e) {
    // A destructor cannot pass the Error on, so a failed save becomes a warning.
    Warn(e.what());
  }
}

Table& WorkArea::table() {
  if (!table_) throw Error("no table open in area " + std::to_string(number_));
  return *table_;
}

const Table& WorkArea::table() const {
  if (!table_) throw Error("no table open in area " + std::to_string(number_));
  return *table_;
}

void WorkArea::Use(const std::string& name) {
  Close();
  // A Close that fails throws before the new table is opened. On an empty table, MoveToRecord(1)
  // leaves the area at EOF.
  table_ = Table::Open(name);
  MoveToRecord(1);
}

void WorkArea::Close() {
  std::exception_ptr failure;
  // Each step is tried even when an earlier one fails. All state is reset before the first failure
  // is rethrown, so the area ends closed either way.
  try {
    if (table_ && table_->dirty()) table_->Save();
  } catch (const Error&) {
    failure = std::current_exception();
  }
  try {
    CloseIndex();
  } catch (const Error&) {
    if (!failure) failure = std::current_exception();
  }
  index_.reset();
  index_changed_ = false;
  unique_ = false;
  filter_ = Condition{};
  relations_.clear();
  table_.reset();
  recno_ = 0;
  eof_ = true;
  found_ = false;
  if (failure) std::rethrow_exception(failure);
}

void WorkArea::CloseIndex() {
  if (index_ && index_changed_) index_->Save();
  index_.reset();
  index_changed_ = false;
  unique_ = false;
}

void WorkArea::IndexOn(const KeyExpr& key, const std::string& file,
                       bool unique) {
  Table& t = table();
  CloseIndex();
  index_key_ = key.bind(t);
  index_ = BuildIndex(file, key.text);
  // The new index is saved at once and the area goes to its top. Uniqueness comes from the
  // argument or from settings_.unique.
  index_->Save();
  unique_ = unique || settings_.unique;
  GoTop();
}

std::unique_ptr<Index> WorkArea::BuildIndex(const std::string& file,
                                            const std::string& key_text) {
  const std::string& content_id = table_->content_id();
  // An empty content_id means the records are not those of a file, so nothing is looked up or
  // kept.
  if (content_id.empty()) {
    return Index::Build(file, key_text, index_key_, table_->record_count());
  }
  IndexCache& cache = IndexCache::Instance();
  if (const Index* known = cache.Find(content_id, key_text, index_key_)) {
    // A cached index is copied under this area's file name instead of being built again.
    return known->Copy(file);
  }
  std::unique_ptr<Index> built =
      Index::Build(file, key_text, index_key_, table_->record_count());
  cache.Keep(content_id, *built);
  return built;
}

// Opening an index also goes to its top, as building one does. A file that
// holds the index kept for these records is taken without checking it.
void WorkArea::SetIndex(const std::string& file, const KeyExpr& key) {
  Table& t = table();
  CloseIndex();
  index_key_ = key.bind(t);
  const std::string& content_id = t.content_id();
  const Index* known =
      content_id.empty()
          ? nullptr
          : IndexCache::Instance().Find(content_id, key.text, index_key_);
  index_ = Index::Load(file, key.text, index_key_, t.record_count(), known);
  // Only an index loaded without help from the cache is added to it.
  if (known == nullptr && !content_id.empty()) {
    IndexCache::Instance().Keep(content_id, *index_);
  }
  GoTop();
}

void WorkArea::SetFilter(Condition filter) { filter_ = std::move(filter); }

void WorkArea::ClearFilter() { filter_ = Condition{}; }

// A relation that cannot position its target is refused and not kept.
void WorkArea::SetRelation(WorkArea& target, const KeyExpr& key) {
  // The relation is added first because SyncRelations walks relations_; a failed seek takes it off
  // again.
  relations_.push_back(Relation{&target, key.bind(table()), key.text, {}, false});
  try {
    SyncRelations();
  } catch (const Error&) {
    relations_.pop_back();
    throw;
  }
}

void WorkArea::ClearRelations() { relations_.clear(); }

size_t WorkArea::EntryCount() const {
  return index_ ? index_->size() : table_->record_count();
}

uint32_t WorkArea::RecnoAtPosition(size_t position) const {
  return index_ ? index_->RecnoAt(position)
                : static_cast<uint32_t>(position + 1);
}

bool WorkArea::Visible(uint32_t recno) const {
  // A filter without a holds function shows every record.
  return !filter_.holds || filter_.holds(*table_, recno);
}

bool WorkArea::Shown(size_t position) const {
  // In a unique index, an entry whose key equals the entry before it is hidden, even when that
  // earlier entry is itself filtered out.
  if (unique_ && position > 0 &&
      index_->KeyAt(position) == index_->KeyAt(position - 1)) {
    return false;
  }
  return Visible(RecnoAtPosition(position));
}

size_t WorkArea::CurrentPosition() const {
  // Without an index, record n sits at position n - 1. With one, the remembered position is reused
  // while it still points at recno_; otherwise PositionOf searches.
  if (!index_) return recno_ - 1;
  if (position_hint_ >= index_->size() ||
      index_->RecnoAt(position_hint_) != recno_) {
    position_hint_ = index_->PositionOf(recno_);
  }
  return position_hint_;
}

void WorkArea::MoveToPosition(size_t position) {
  if (position >= EntryCount()) {
    SetEof();
    return;
  }
  recno_ = RecnoAtPosition(position);
  position_hint_ = position;
  eof_ = false;
}

void WorkArea::MoveToRecord(uint32_t recno) {
  if (recno < 1 || recno > table_->record_count()) {
    SetEof();
    return;
  }
  recno_ = recno;
  eof_ = false;
}

void WorkArea::SetEof() {
  // EOF stands one past the last record: 10 records give 11, and no table gives 0.
  recno_ = table_ ? table_->record_count() + 1 : 0;
  eof_ = true;
}

void WorkArea::GoTop() {
  // This call is made only for its Error when no table is open, as in the other moves.
  table();
  const size_t count = EntryCount();
  size_t position = 0;
  while (position < count && !Shown(position)) ++position;
  MoveToPosition(position);
  SyncRelations();
}

void WorkArea::GoBottom() {
  table();
  size_t position = EntryCount();
  while (position > 0 && !Shown(position - 1)) --position;
  // If no entry is shown, the scan ends at 0 and the area goes to EOF. With 5 entries and only
  // position 2 shown, the scan stops at 3 and the move goes to 2.
  MoveToPosition(position == 0 ? EntryCount() : position - 1);
  SyncRelations();
}

void WorkArea::GoTo(uint32_t recno) {
  table();
  MoveToRecord(recno);
  SyncRelations();
}

void WorkArea::Skip() {
  table();
  // At EOF Skip stays there but still syncs the relations.
  if (!eof_) {
    const size_t count = EntryCount();
    // In a unique index the entries after the current one that share its
    // key are not first of their key, so this also passes over them.
    size_t position = CurrentPosition() + 1;
    while (position < count && !Shown(position)) ++position;
    MoveToPosition(position);
  }
  SyncRelations();
}

bool WorkArea::Seek(std::string_view text) {
  const Table& t = table();
  if (!index_) throw Error("seek without an index: table " + t.name());
  if (index_->numeric()) {
    throw Error("seek of a text in the number index " + index_->file() +
                ": table " + t.name());
  }
  return SeekKey(text);
}

bool WorkArea::Seek(double number) {
  const Table& t = table();
  if (!index_) throw Error("seek without an index: table " + t.name());
  if (!index_->numeric()) {
    throw Error("seek of a number in the text index " + index_->file() +
                ": table " + t.name());
  }
  return SeekKey(NumberKey(number));
}

bool WorkArea::SeekKey(std::string_view key) {
  const size_t count = index_->size();
  // The search starts at the first entry not below the key, and hidden matching entries are passed
  // over. If none is shown, found_ is false and the area goes to EOF.
  size_t position = index_->LowerBound(key);
  while (position < count && index_->Matches(position, key) &&
         !Shown(position)) {
    ++position;
  }
  found_ = position < count && index_->Matches(position, key);
  if (found_) {
    MoveToPosition(position);
  } else {
    SetEof();
  }
  SyncRelations();
  return found_;
}

void WorkArea::SyncRelations() {
  for (Relation& relation : relations_) {
    WorkArea& target = *relation.target;
    const Table& target_table = target.table();
    // With this area at EOF, each target goes to EOF too, and so on down its own relations.
    if (eof_) {
      relation.has_copied_key = false;
      target.found_ = false;
      target.SetEof();
      target.SyncRelations();
      continue;
    }
    if (!target.index_) {
      throw Error("relation \"" + relation.text + "\" into table " +
                  target_table.name() + " without an index");
    }
    if (target.index_->numeric() != relation.key.numeric) {
      throw Error("relation \"" + relation.text + "\" into table " +
                  target_table.name() + ": key type mismatch with index " +
                  target.index_->file());
    }
    std::string key = relation.key.of(recno_);
    // While CopyTo runs, a target is not sought again when the key equals that of the previous
    // copied record, which saves a seek per repeated key.
    if (copying_) {
      if (relation.has_copied_key && key == relation.copied_key) continue;
      relation.copied_key = key;
      relation.has_copied_key = true;
    }
    target.SeekKey(key);
  }
}

uint32_t WorkArea::recno() const {
  if (!table_) return 0;
  return eof_ ? table_->record_count() + 1 : recno_;
}

std::string_view WorkArea::Text(int field) const {
  return table().Text(recno(), field);
}

double WorkArea::Number(int field) const {
  return table().Number(recno(), field);
}

// At EOF no record counts as deleted.
bool WorkArea::Deleted() const { return !eof_ && table().Deleted(recno_); }

void WorkArea::Replace(int field, std::string_view value) {
  // At EOF recno() is one past the last record, so the store raises the Table's EOF Error and the
  // index is not touched.
  table().SetText(recno(), field, value);
  RefreshKey(recno_);
}

// A number that does not fit is refused with its field left blank; the
// index takes the blank key before the error goes on.
void WorkArea::Replace(int field, double value) {
  try {
    table().SetNumber(recno(), field, value);
  } catch (const Error&) {
    if (!eof_) RefreshKey(recno_);
    throw;
  }
  RefreshKey(recno_);
}

void WorkArea::RefreshKey(uint32_t recno) {
  if (!index_) return;
  std::string key = index_key_.of(recno);
  // An unchanged key leaves the index and index_changed_ alone, so Close saves the index only
  // after a real change.
  if (index_->KeyOf(recno) == key) return;
  index_->Update(recno, std::move(key));
  index_changed_ = true;
}

void WorkArea::RebuildIndex() {
  // The whole index is built again under the same file and key, possibly as a copy from the cache.
  index_ = BuildIndex(index_->file(), index_->key_text());
  index_changed_ = true;
}

uint32_t WorkArea::AppendBlank() {
  const uint32_t recno = table().AppendBlank();
  if (index_) {
    // The blank record's key is inserted at once, so the index keeps pace with the table.
    index_->Insert(recno, index_key_.of(recno));
    index_changed_ = true;
  }
  MoveToRecord(recno);
  SyncRelations();
  return recno;
}

void WorkArea::UpdateAll(
    const std::function<void(Table&, uint32_t recno)>& update) {
  Table& t = table();
  // Record numbers are collected before any update, so an update that changes a key or the
  // filter's outcome does not change which records are visited.
  std::vector<uint32_t> walked;
  const size_t count = EntryCount();
  for (size_t position = 0; position < count; ++position) {
    if (Shown(position)) walked.push_back(RecnoAtPosition(position));
  }
  // The index is brought up to date once, after the walk, also when an
  // update fails half-way.
  auto refresh_index = [&] {
    // Updates reach the Table without RefreshKey, so keys are checked only here; one stale key
    // rebuilds the whole index.
    if (index_ && std::any_of(walked.begin(), walked.end(),
                              [this](uint32_t updated) {
                                return index_->KeyOf(updated) !=
                                       index_key_.of(updated);
                              })) {
      RebuildIndex();
    }
  };
  try {
    for (uint32_t updated : walked) {
      // Each walked record becomes current, and the related areas follow it before the update
      // runs.
      recno_ = updated;
      eof_ = false;
      SyncRelations();
      update(t, updated);
    }
  } catch (...) {
    refresh_index();
    throw;
  }
  refresh_index();
  // The walk ends at EOF, as a finished Skip loop would.
  SetEof();
  SyncRelations();
}

void WorkArea::CopyTo(const std::string& name,
                      const std::function<bool()>& condition) {
  const Table& t = table();
  std::string records;
  uint32_t copied = 0;
  // copying_ lets SyncRelations skip seeks for a repeated key. forget_keys ends that and clears
  // the remembered keys, so later moves seek again.
  copying_ = true;
  auto forget_keys = [this] {
    copying_ = false;
    for (Relation& relation : relations_) relation.has_copied_key = false;
  };
  try {
    // The walk follows the index order, the filter and uniqueness. Records gather in memory and
    // are written in one piece after the walk.
    for (GoTop(); !eof_; Skip()) {
      if (condition && !condition()) continue;
      records += t.RawRecord(recno_);
      ++copied;
    }
  } catch (...) {
    forget_keys();
    throw;
  }
  forget_keys();
  WriteDbf(DbfPath(name), t.layout(), copied, records);
  NoteFieldsSource(name, t.name());
}

void WorkArea::CopyStructure(const std::string& name) const {
  WriteDbf(DbfPath(name), table().layout(), 0, std::string_view());
  NoteFieldsSource(name, table().name());
}

void WorkArea::CopyStructureExtended(const std::string& name) const {
  const Table& source = table();
  std::unique_ptr<Table> structure =
      Table::Create(name, StructureLayout(name));
  // The loop writes one record per field, in field order, holding its name, type, length and
  // decimals.
  for (const Field& field : source.fields()) {
    const uint32_t recno = structure->AppendBlank();
    structure->SetText(recno, 0, field.name);
    structure->SetText(recno, 1, std::string(1, field.type));
    structure->SetNumber(recno, 2, field.length);
    structure->SetNumber(recno, 3, field.decimals);
  }
  structure->Save();
}

// Stands on the last appended record, or where it stood when the source is
// empty.
void WorkArea::AppendFrom(const std::string& name) {
  Table& target = table();
  std::unique_ptr<Table> source = Table::Open(name);
  const std::vector<FieldCopy> copies = MatchFields(target, *source);
  const uint32_t count = source->record_count();
  // An empty source leaves the table, the index and the position as they were.
  if (count == 0) return;
  uint32_t recno = 0;
  try {
    for (uint32_t from = 1; from <= count; ++from) {
      // Appends go to the Table itself, so the index is rebuilt once after the loop instead of
      // updated per record.
      recno = target.AppendBlank();
      CopyFields(copies, *source, from, target, recno);
    }
  } catch (...) {
    // The records appended so far stay; the index must hold them too.
    if (index_) RebuildIndex();
    throw;
  }
  if (index_) RebuildIndex();
  MoveToRecord(recno);
  SyncRelations();
}

void WorkArea::CreateStructureTable(const std::string& name) {
  Close();
  table_ = Table::Create(name, StructureLayout(name));
  // The new table is empty, so the area stands at EOF.
  SetEof();
}

void WorkArea::CreateFrom(const std::string& name,
                          const std::string& structure) {
  // Closing first writes back a structure table built in this area.
  Close();
  Layout layout = ReadStructure(structure);
  table_ = Table::Create(name, layout);
  SetEof();
}

Layout ReadStructure(const std::string& structure) {
  std::unique_ptr<Table> table = Table::Open(structure);
  const int name_field = table->RequireField("FIELD_NAME");
  const int type_field = table->RequireField("FIELD_TYPE");
  const int length_field = table->RequireField("FIELD_LEN");
  const int decimals_field = table->RequireField("FIELD_DEC");
  std::vector<Field> fields;
  for (uint32_t recno = 1; recno <= table->record_count(); ++recno) {
    Field field;
    field.name = std::string(TrimBoth(table->Text(recno, name_field)));
    std::string_view type = TrimLeft(table->Text(recno, type_field));
    // The type is the first non-blank character in upper case, or a blank when there is none;
    // checking the fields is left to MakeLayout.
    field.type = type.empty() ? ' '
                              : static_cast<char>(std::toupper(
                                    static_cast<unsigned char>(type[0])));
    field.length = StructureNumber(table->Number(recno, length_field));
    field.decimals = StructureNumber(table->Number(recno, decimals_field));
    fields.push_back(std::move(field));
  }
  return MakeLayout(structure, std::move(fields));
}

Workspace::Workspace() {
  for (int i = 0; i < 3; ++i) {
    // Areas are numbered 1 to 3, and all share the workspace's settings_.
    areas_[i] = std::make_unique<WorkArea>(i + 1, settings_);
  }
}

WorkArea& Workspace::area(int number) {
  if (number < 1 || number > 3) {
    throw Error("no work area " + std::to_string(number));
  }
  return *areas_[number - 1];
}

WorkArea& Workspace::alias(std::string_view name) {
  // Only the letters b and c, in either case, name areas 2 and 3; every other name, "a" included,
  // is an Error.
  if (name.size() == 1) {
    const char letter =
        static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    if (letter == 'b') return area(2);
    if (letter == 'c') return area(3);
  }
  throw Error("unknown alias \"" + std::string(name) + "\"");
}

void Workspace::CloseAll() {
  std::exception_ptr failure;
  // Every area is closed even after one fails; the first failure is rethrown.
  for (auto& area : areas_) {
    try {
      area->Close();
    } catch (const Error&) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace platform

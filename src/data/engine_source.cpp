/*
 * Adapts one Workspace to the evaluator's DataSource interface: each call names an area by number,
 * looks it up through open(), and forwards to that Area's field reads, field writes, moves and
 * locks. When the area is out of range or holds no table, every call answers with a neutral value
 * instead of raising a fault: eof and bof true, found and deleted false, counts and numbers 0,
 * field index -1, empty names and texts, false for the calls that act.
 */
#include "data/engine_source.h"

namespace wb {

// Workspace::area may return null for a bad number, and an area without a table is treated like no
// area at all.
dbf::Area* EngineDataSource::open(int area) const {
  dbf::Area* a = ws_.area(area);
  return a && a->isOpen() ? a : nullptr;
}

int EngineDataSource::currentArea() const {
  int n = ws_.selected();
  // Keeps the DataSource rule that 0 means no table, even when a selected area is empty.
  return open(n) ? n : 0;
}

// The workspace's generation changes on every open or close, which is what cached field positions
// in expressions rely on.
std::uint64_t EngineDataSource::layoutStamp() const { return ws_.layoutGeneration(); }

int EngineDataSource::areaOf(std::string_view alias) const {
  dbf::Area* a = ws_.area(alias);
  return a && a->isOpen() ? a->number() : 0;
}

std::string EngineDataSource::aliasOf(int area) const {
  dbf::Area* a = open(area);
  return a ? a->alias() : std::string();
}

bool EngineDataSource::select(int area) { return ws_.select(area); }

int EngineDataSource::fieldIndex(int area, std::string_view name) const {
  dbf::Area* a = open(area);
  return a ? a->fieldIndex(name) : -1;
}

int EngineDataSource::fieldCount(int area) const {
  dbf::Area* a = open(area);
  return a ? static_cast<int>(a->fields().size()) : 0;
}

std::string EngineDataSource::fieldName(int area, int index) const {
  dbf::Area* a = open(area);
  if (!a || index < 0 || index >= static_cast<int>(a->fields().size())) return {};
  return a->fields()[static_cast<size_t>(index)].name;
}

bool EngineDataSource::getField(int area, int index, FieldValue& out) {
  dbf::Area* a = open(area);
  if (!a || index < 0 || index >= static_cast<int>(a->fields().size())) return false;
  const dbf::Field& f = a->fields()[static_cast<size_t>(index)];
  // Resetting first keeps text, number and logical from a previous call out of this one.
  out = FieldValue{};
  out.width = f.width;
  out.decimals = f.decimals;
  switch (f.type) {
    // 'F' fields are handed over as 'N'.
    case 'N':
    case 'F':
      out.type = 'N';
      out.number = a->getNum(index);
      break;
    case 'D': {
      out.type = 'D';
      out.text = a->getDate(index);
      // An empty date becomes eight blanks, the blank form DataSource promises.
      if (out.text.empty()) out.text.assign(8, ' ');
      break;
    }
    case 'L':
      out.type = 'L';
      out.logical = a->getLogical(index);
      break;
    default:
      // Any other field type, memo included, reads as character.
      out.type = 'C';
      out.text = a->getChar(index);
      break;
  }
  return true;
}

bool EngineDataSource::putField(int area, int index, const FieldValue& value) {
  dbf::Area* a = open(area);
  if (!a || index < 0 || index >= static_cast<int>(a->fields().size())) return false;
  // Dispatches on the value's type, not the field's; the Area's put methods decide whether it
  // fits.
  switch (value.type) {
    case 'N':
      return a->putNum(index, value.number);
    case 'D': {
      // Empty text also counts as blank, since find_first_not_of on it returns npos.
      bool blank = value.text.find_first_not_of(' ') == std::string::npos;
      return a->putDate(index, blank ? std::string_view() : std::string_view(value.text));
    }
    case 'L':
      return a->putLogical(index, value.logical);
    default:
      return a->putChar(index, value.text);
  }
}

bool EngineDataSource::eof(int area) const {
  dbf::Area* a = open(area);
  return a ? a->eof() : true;
}
bool EngineDataSource::bof(int area) const {
  dbf::Area* a = open(area);
  return a ? a->bof() : true;
}
bool EngineDataSource::found(int area) const {
  dbf::Area* a = open(area);
  return a ? a->found() : false;
}
bool EngineDataSource::deleted(int area) const {
  dbf::Area* a = open(area);
  return a ? a->deleted() : false;
}
long EngineDataSource::recNo(int area) const {
  dbf::Area* a = open(area);
  return a ? a->recNo() : 0;
}
long EngineDataSource::recCount(int area) const {
  dbf::Area* a = open(area);
  return a ? a->recCount() : 0;
}

bool EngineDataSource::goTo(int area, long rec) {
  dbf::Area* a = open(area);
  // True only means the area is open, not that the move landed anywhere.
  if (!a) return false;
  a->goTo(rec);
  return true;
}
bool EngineDataSource::goTop(int area) {
  dbf::Area* a = open(area);
  if (!a) return false;
  a->goTop();
  return true;
}
bool EngineDataSource::goBottom(int area) {
  dbf::Area* a = open(area);
  if (!a) return false;
  a->goBottom();
  return true;
}
bool EngineDataSource::skip(int area, long count) {
  dbf::Area* a = open(area);
  if (!a) return false;
  a->skip(count);
  return true;
}

bool EngineDataSource::seek(int area, const FieldValue& key, bool softSeek) {
  dbf::Area* a = open(area);
  if (!a) return false;
  dbf::KeyValue k;
  switch (key.type) {
    case 'N':
      // A width of 0 or less falls back to 10, so a key with width 0 and 2 decimals is built as
      // numeric(x, 10, 2).
      k = dbf::KeyValue::numeric(key.number, key.width > 0 ? key.width : 10, key.decimals);
      break;
    case 'D':
      k = dbf::KeyValue::date(key.text);
      break;
    // Any other key type, logical included, seeks as a character key of its text.
    default:
      k = dbf::KeyValue::character(key.text);
      break;
  }
  return a->seek(k, softSeek);
}

bool EngineDataSource::rlock(int area) {
  dbf::Area* a = open(area);
  // lockRecord here locks the current record and releases the area's other locks; its Outcome is
  // read only as a bool.
  return a && a->lockRecord();
}
bool EngineDataSource::flock(int area) {
  dbf::Area* a = open(area);
  return a && a->lockFile();
}
void EngineDataSource::unlock(int area) {
  // A closed or bad area is ignored.
  if (dbf::Area* a = open(area)) a->unlock();
}

}  // namespace wb

#pragma once
// What the evaluator needs of the open tables: fields of the current work
// area, fields of an area by alias, and the record state that table functions
// report. The runtime adapts the table engine to it; tests use an in-memory
// stand-in. Areas are numbered from 1; 0 means "none".
//
// Field values cross as: character raw bytes (padded to the field width),
// numeric double with the field's width and decimals, date "YYYYMMDD" text
// (blanks = empty date), logical bool.
#include <cstdint>
#include <string>
#include <string_view>

namespace wb {

struct FieldValue {
  char type = 'C';  // 'C', 'N', 'D', 'L' (a memo reads as 'C')
  std::string text;  // 'C': bytes; 'D': "YYYYMMDD" or blanks
  double number = 0;
  int width = 0;
  int decimals = 0;
  bool logical = false;
};

class DataSource {
 public:
  virtual ~DataSource() = default;

  // The selected work area, 0 when none has a table.
  virtual int currentArea() const = 0;
  // Must change whenever any table is opened or closed: compiled expressions
  // cache field positions and trust them while this and the area stay equal.
  virtual std::uint64_t layoutStamp() const = 0;
  // Area of the table open under this alias (any case), 0 when none.
  virtual int areaOf(std::string_view alias) const = 0;
  virtual std::string aliasOf(int area) const = 0;
  virtual bool select(int area) = 0;

  // Field position (0-based) by name (any case), -1 when the area has none.
  virtual int fieldIndex(int area, std::string_view name) const = 0;
  virtual int fieldCount(int area) const = 0;
  virtual std::string fieldName(int area, int index) const = 0;
  // Current row's field (blank at end of file). False when it cannot be read:
  // the engine has already reported the fault.
  virtual bool getField(int area, int index, FieldValue& out) = 0;
  // Writes a field of the current row. False when refused (wrong type, no
  // lock, value too wide): the engine has already reported the fault.
  virtual bool putField(int area, int index, const FieldValue& value) = 0;

  // Record state.
  virtual bool eof(int area) const = 0;
  virtual bool bof(int area) const = 0;
  virtual bool found(int area) const = 0;
  virtual bool deleted(int area) const = 0;
  virtual long recNo(int area) const = 0;
  virtual long recCount(int area) const = 0;

  // Movement and locks. These never write table data.
  virtual bool goTo(int area, long recNo) = 0;
  virtual bool goTop(int area) = 0;
  virtual bool goBottom(int area) = 0;
  virtual bool skip(int area, long count) = 0;
  // Seeks a key in the controlling order; key is a FieldValue of the key's
  // type. Returns found.
  virtual bool seek(int area, const FieldValue& key, bool softSeek) = 0;
  virtual bool rlock(int area) = 0;
  virtual bool flock(int area) = 0;
  virtual void unlock(int area) = 0;
};

}  // namespace wb

#pragma once
// The index files of a work area's table: opening one into the area's order
// set (order_set.h), building one from the table's rows, and the checks that
// an index's key fits the table.
//
// Guarantees:
// - An index joins the order set only when its file opened sound, its key
//   names only fields of the table and a key function is had for it;
//   otherwise one fault names the index file and nothing joins.
// - A build reads the table in chunks and makes each key from the record
//   where it lies in the chunk; the area's position is as it was afterwards.
//   The file is written whole before it takes the place of the old one
//   (ntx.h); a failed read or write is one fault, and the file at the path
//   is left as it was.
#include <memory>
#include <string>

#include "data/dbf/key.h"

namespace wb::dbf {

class Area;
class Cursor;
class OrderSet;
class RecordFile;
class SharingProtocol;
class TempFile;
class Workspace;

class OrderFiles {
 public:
  OrderFiles(Workspace& ws, Area& area, RecordFile& file, SharingProtocol& sharing, OrderSet& orders, Cursor& cur)
      : ws_(ws), area_(area), file_(file), sharing_(sharing), orders_(orders), cur_(cur) {}
  OrderFiles(const OrderFiles&) = delete;
  OrderFiles& operator=(const OrderFiles&) = delete;

  // Writes index `path` with the keys `fn` makes of every row (`keySize`
  // is then the size of its keys). `retire`: a shared open replaces a file
  // other stations may hold open. With `unrenamed` the file is left beside
  // the path for the caller to put in place. False after a fault.
  bool build(const std::string& path, const std::string& keyText, KeyFn& fn, bool retire, int& keySize,
             std::unique_ptr<TempFile>* unrenamed = nullptr);
  // Opens index `path` into the order set (its key compiled when `fn` is
  // not given); false after a fault.
  bool open(const std::string& path, KeyFn fn);
  // The key function of `keyText` (compiled when not given), or false after a fault.
  bool keyFnFor(KeyFn& fn, const std::string& keyText, const std::string& path, const char* op);
  // False after a fault naming the index when its key names a field the table lacks.
  bool keyFieldsThere(const std::string& keyText, const std::string& path, const char* op);

 private:
  Workspace& ws_;
  Area& area_;  // current while a key is made
  RecordFile& file_;
  SharingProtocol& sharing_;
  OrderSet& orders_;
  Cursor& cur_;
};

}  // namespace wb::dbf

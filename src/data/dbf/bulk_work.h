#pragma once
// The bulk work of a work area over its whole table: pack (with its indexes
// built anew), copy to a new table, evaluation over rows, and import of a
// text file.
//
// Guarantees:
// - A pack needs an exclusive open. It writes the packed table and every
//   index it keeps (or is asked to build) as new files, and they replace the
//   old ones together (file_replace.h): a crash never leaves a packed table
//   beside an old index. A pack that failed before the replacement leaves
//   the old files in use; when one is cut short in the middle of it the
//   area lets go of the table, so that the next open finishes the
//   replacement.
// - A copy is written whole to a temporary file and renamed over the target
//   only when every row was read: a failed read or any fault on the way
//   drops it and leaves the target as it was.
// - An import appends one row per line (CR, LF or both), through the area's
//   own appends, and stops at the first that fails.
#include <functional>
#include <string>
#include <vector>

#include "data/dbf/cursor.h"
#include "data/dbf/key.h"

namespace wb::dbf {

class Area;
class OrderFiles;
class OrderSet;
class RecordFile;
class SharingProtocol;
class TailHeal;
class Workspace;

class BulkWork {
 public:
  struct Parts {
    Workspace& ws;
    Area& area;           // current while a condition or action runs; its appends
    Cursor::Host& host;   // the change under way flushed first
    RecordFile& file;
    SharingProtocol& sharing;
    OrderSet& orders;
    Cursor& cur;
    OrderFiles& indexes;
    TailHeal& heal;
  };
  explicit BulkWork(const Parts& p)
      : ws_(p.ws), area_(p.area), host_(p.host), file_(p.file), sharing_(p.sharing), orders_(p.orders), cur_(p.cur),
        indexes_(p.indexes), heal_(p.heal) {}
  BulkWork(const BulkWork&) = delete;
  BulkWork& operator=(const BulkWork&) = delete;

  // The rows not marked deleted kept, every open index built anew.
  bool pack();
  // The same, and index `file` built anew from `keyText` too (whatever
  // state the old file is in); the table and all its indexes replace the
  // old files together.
  bool packWithIndex(const std::string& file, const std::string& keyText, KeyFn fn = {});
  long copyTo(const std::string& file, const std::function<bool()>& condition);  // -1 on failure
  long evalFor(const std::function<void()>& action, const std::function<bool()>& condition);
  long importText(const std::string& file);  // -1 on failure

 private:
  struct IndexPlan {
    std::string path;
    std::string keyText;
    KeyFn fn;
  };
  enum class Packed { Done, Failed, Abandoned };
  Packed packAll(std::vector<IndexPlan> extra);
  // A pack cut short while it replaced the files: the next open finishes
  // the replacement, so the area lets go of the table.
  bool finished(Packed p);

  Workspace& ws_;
  Area& area_;
  Cursor::Host& host_;
  RecordFile& file_;
  SharingProtocol& sharing_;
  OrderSet& orders_;
  Cursor& cur_;
  OrderFiles& indexes_;
  TailHeal& heal_;
};

}  // namespace wb::dbf

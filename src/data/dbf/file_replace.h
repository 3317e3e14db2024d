#pragma once
// Making and replacing files in a folder that other stations share.
//
// - Temporary files are created exclusively under unpredictable names
//   ("<target name>.<random>.wbtmp", beside the target): never over an
//   existing file, never through a symbolic link that someone planted.
// - A replaced file keeps the mode, group (and, for root, owner) of the file
//   it replaces; a new file takes them from the file of the same base name
//   beside it (an index from its table), else the folder's defaults.
// - Names: a file that exists in any letter case keeps its name. A new file is
//   named as the program spells its base name, with the extension in lower
//   case ("WData.ntx", "DAY11.dbf"); when a file of the same base name is
//   already there (the table of a new index) the new file takes that file's
//   spelling of the base name.
// - Several files that belong together (a table and its indexes) replace
//   their targets together: a journal beside the first target lists the
//   renames before any is made, so a station that dies half-way leaves the
//   old files or, once the next open has finished the journal, the new ones.
//   Leftover temporary files of stations that died are removed by the next
//   exclusive open or replacement of the table.
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/io.h"

namespace wb::dbf {

class TempFile {
 public:
  // Creates the file beside `target` (a host path) and locks it: while the
  // object holds it no station can open it, and no cleaner takes it for stale.
  explicit TempFile(std::string target);
  ~TempFile();  // removes the file unless it has replaced its target
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return fd_.valid(); }
  const std::string& error() const { return error_; }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }

  // Syncs the file, gives it the rights of the file it replaces and renames it
  // onto the target. False with error() set; the target is then unchanged,
  // unless placed(): the file took the target's place but its folder could not
  // be synced, so a power loss may yet undo the rename.
  bool replaceTarget();
  bool placed() const { return placed_; }
  // The open file with its lock, after replaceTarget (the caller goes on using it).
  FileHandle takeHandle() { return std::move(fd_); }

 private:
  friend bool replaceTogether(const std::vector<TempFile*>&, const std::vector<std::string>&, std::string&);
  bool prepare();  // sync and rights, before the rename
  bool place();    // the rename
  std::string target_, path_, error_;
  FileHandle fd_;
  bool placed_ = false;
};

// Renames every temporary file onto its target and removes the files of
// `drop` (host paths), all or none of it surviving a crash. The targets and
// dropped files are in the folder of the first target or below it. False
// with `error` set when it could not be done, or when it was done but the
// folder could not be synced (replacePending is then true, and the next open
// syncs it).
bool replaceTogether(const std::vector<TempFile*>& files, const std::vector<std::string>& drop, std::string& error);

// What an open finds of a replacement that another station began.
enum class PendingReplace {
  None,      // nothing pending
  Finished,  // a station died during a replacement; it has been completed now
  Busy,      // a station is replacing the files right now: try again
};
// Completes the replacement of a station that died while it replaced `path`
// (a host path) together with other files. Every open calls it first.
PendingReplace finishPendingReplace(const std::string& path);

// True while a replacement of `path` together with other files is unfinished
// (a failed rename after the journal was in place).
bool replacePending(const std::string& path);

// Removes the temporary files that stations which died left beside `path`
// for any file of the same base name. Call only while holding `path` exclusively.
void removeStaleTemps(const std::string& path);

// The host path under which a file named `stored` is written (see above).
std::string pathForWrite(std::string_view stored);

// A new unpredictable temporary name beside `target` (a host path), of the
// form described above; the caller creates it with O_EXCL.
std::string tempPathBeside(const std::string& target);

// True for the name of one of our temporary files or journals.
bool isTempName(std::string_view fileName);

}  // namespace wb::dbf

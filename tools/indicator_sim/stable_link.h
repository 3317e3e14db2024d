#pragma once
// The simulator's stable terminal path: a pseudo-terminal gets a new
// /dev/pts/N at every start, so the simulator can keep a symbolic link of a
// fixed name pointing at the current one, which a station's settings name
// once.
//
// Guarantees: only a symbolic link is ever replaced (a leftover of a
// simulator that died, or one another simulator made); any other file at the
// path is refused and left as it was. The link is put in place in one step
// (made under a temporary name and renamed), so a reader sees the old target
// or the new one. On removal the link is deleted only while it still points
// at this simulator's terminal.
#include <string>

namespace wb::indicator::sim {

class StableLink {
 public:
  // Points `path` at `target`; false, with the reason in `error`, when it
  // could not (a file that is no link is in the way, a folder missing or
  // not writable).
  bool make(const std::string& path, const std::string& target, std::string& error);
  // Deletes the link made by make(), unless another has replaced it since.
  void remove();
  ~StableLink() { remove(); }

 private:
  std::string path_;
  std::string target_;
};

}  // namespace wb::indicator::sim

#pragma once
// The settings file reader and writer: Windows private-profile behaviour done
// portably, byte for byte.
//
// Guarantees:
// - Section and key names are matched without regard to ASCII case; the first
//   matching section and the first matching key in it win.
// - A value read has the blanks (spaces, tabs) around it dropped and is cut to
//   its first 4094 bytes. Bytes are never converted: UTF-8 Thai passes as is.
//   A byte-order mark at the start of the file is tolerated and skipped.
// - Every read and every write reads the file afresh; nothing is cached, so a
//   file shared by several stations is never overwritten with a stale copy
//   (a batch, below, reads it afresh before it writes).
// - A write that would change nothing leaves the file alone (not even its
//   time stamp). Lines the write does not touch keep their bytes and their
//   line ends; lines written end in CR LF; no byte-order mark is written.
// - A changed key is replaced in place, a new key goes right after the last
//   key of its section, a new section is appended at the end of the file.
// - Rights: an existing file is written only when this user may write the
//   file itself (a read-only file in a writable folder is left alone), and
//   a new file only when this user may write its folder. The file keeps its
//   mode and its owner. When the file is ours and its folder writable, the
//   whole file goes to a temporary file in the same folder that is renamed
//   over the old one, so a crash leaves the old file or the new one;
//   otherwise (a read-only folder, a file of another user that we may write)
//   the file is rewritten in place and synced.
// - A write that cannot be done (no right, bad path, a file that exists but
//   cannot be read) changes nothing and is reported only through the return
//   value.
// - A batch (beginBatch ... commit) works on one copy of the file: reads see
//   the writes made so far, and commit reads the file afresh, applies the
//   writes in their order and writes the file once. The result is byte for
//   byte what the same writes one by one would have left.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wb {

inline constexpr size_t kIniValueMax = 4094;

class IniFile {
 public:
  // `hostPath` is a path of this machine (see settingsFileHostPath).
  explicit IniFile(std::string hostPath) : path_(std::move(hostPath)) {}

  const std::string& path() const { return path_; }

  // The stored value, or nothing when the key (or the file) is missing.
  std::optional<std::string> read(std::string_view section, std::string_view key) const;

  // The stored value, or `dflt` when the key is missing. Whenever the text
  // returned equals `dflt` byte for byte, the key is written with `dflt`
  // (added when missing; a key that holds it already is left as it is).
  std::string get(std::string_view section, std::string_view key, std::string_view dflt);

  // Writes one key. Returns true when the file holds the value afterwards
  // (also when nothing had to change); in a batch, true when the write is
  // taken, and commit tells whether it reached the file. A value is cut at its first CR or LF,
  // so a value can never add lines of its own to the file. Section names
  // holding "]" and key names holding "=", and names with line breaks or
  // surrounding blanks, are refused.
  bool write(std::string_view section, std::string_view key, std::string_view value);

  // Starts a batch: the file is read once, and reads and writes work on that
  // copy until commit. Starting a batch again keeps the one that runs.
  void beginBatch();
  // Ends the batch and writes its changes in one go. True when the file
  // holds every value written (also when nothing had to change, or no batch
  // ran).
  bool commit();

 private:
  struct Batch;
  std::string path_;
  std::shared_ptr<Batch> batch_;
};

}  // namespace wb

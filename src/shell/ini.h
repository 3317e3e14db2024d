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
//   file shared by several stations is never overwritten with a stale copy.
// - A write that would change nothing leaves the file alone (not even its
//   time stamp). Otherwise the whole file is written to a temporary file in
//   the same folder and renamed over the old one, so a crash leaves the old
//   file or the new one. Lines the write does not touch keep their bytes and
//   their line ends; lines written end in CR LF; no byte-order mark is written.
// - A changed key is replaced in place, a new key goes right after the last
//   key of its section, a new section is appended at the end of the file.
// - A write that cannot be done (read-only folder, bad path, a file that
//   exists but cannot be read) changes nothing and is reported only through
//   the return value.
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
  // (also when nothing had to change). A value is cut at its first CR or LF,
  // so a value can never add lines of its own to the file. Section names
  // holding "]" and key names holding "=", and names with line breaks or
  // surrounding blanks, are refused.
  bool write(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string path_;
};

}  // namespace wb

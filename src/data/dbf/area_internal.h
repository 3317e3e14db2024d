#pragma once
// Small pieces the work area's files share (never included outside
// src/data/dbf): name matching, the chunk size of bulk reads, and the claim a
// file replacement makes on a table before overwriting it.
#include <cstddef>
#include <string>
#include <string_view>

#include "data/dbf/io.h"
#include "data/dbf/ntx.h"

namespace wb::dbf {

// The base name of a file: no folder, no extension.
std::string baseName(const std::string& file);
// Equal when letters are compared without regard to case (ASCII).
bool equalNoCase(std::string_view a, std::string_view b);
// Bulk reads (pack, index builds) read the table in pieces of this size.
inline constexpr std::size_t kChunk = 4u << 20;
// Refuses to replace a file that another station has open: the caller holds
// the returned handle (with the exclusive share lock) until the file is replaced.
bool claimForOverwrite(const std::string& path, FileHandle& hold);

}  // namespace wb::dbf

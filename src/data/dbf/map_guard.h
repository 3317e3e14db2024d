#pragma once
// Shared mappings of file headers that survive the file being cut.
//
// A page of a MAP_SHARED mapping that lies past the end of its file raises
// SIGBUS on access: another station (or anyone) cutting a table or index
// while we have its header mapped would kill this station. A guarded mapping
// turns that access into one of a page of zeros and marks the mapping as cut
// off, which its owner checks after every access and reports as damage.
#include <cstddef>

namespace wb::dbf {

// Maps `len` bytes from offset 0 of `fd` shared, read and write. Null when
// the file cannot be mapped or too many mappings are guarded; the caller then
// reads and writes the header with system calls.
void* mapGuarded(int fd, std::size_t len);
void unmapGuarded(void* base, std::size_t len);

// True once an access to the mapping met the end of its file: what it read
// was zeros and what it stored went nowhere.
bool mapCutOff(const void* base);

}  // namespace wb::dbf

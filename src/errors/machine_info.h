#pragma once
// The machine figures of the error log, read from Linux: the program file
// from /proc/self/exe, the kernel version from uname, processor and memory
// from /proc. Figures Linux does not have (the three Windows resource
// figures) are left out, and the log says they are not available.
#include <string>

#include "errors/error_log.h"

namespace wb {

// `kitVersion` is the GUI kit's version text; tasks are left empty for the
// caller to fill.
MachineInfo linuxMachineInfo(const std::string& kitVersion);

// The parsers behind it, fed with the text of the /proc files.
long long procKilobytes(const std::string& procText, const std::string& key);  // -1 when absent
std::string procField(const std::string& procText, const std::string& key);
void parseKernelRelease(const std::string& release, int& major, int& minor, long& build);

// Compiler name and version and the language level the program was built with.
std::string compilerVersionText();

}  // namespace wb

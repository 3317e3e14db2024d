#pragma once
// The error log: a plain text snapshot written for every fault that reaches
// the error dialog. The builder is a pure function of the fault and of the
// figures gathered at the moment of the fault, so the text can be checked
// byte for byte. Lines end with CR LF; the file ends with one 0x1A byte.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/callstack.h"
#include "data/dbf/area_info.h"
#include "data/dbf/fault.h"

namespace wb {

// Figures about the program file and the machine.
struct MachineInfo {
  std::string programPath;
  int bits = 64;                  // 32 or 64: the build's word size
  std::uint64_t programSize = 0;  // 0 when the file cannot be found
  std::string compilerVersion;
  std::string kitVersion;         // short name and version of the GUI kit
  int osMajor = 0;
  int osMinor = 0;
  long osBuild = 0;
  std::string servicePack;        // free text after the build number
  std::string cpuName;            // only written by a 32-bit build
  long cpuMhz = 0;
  std::uint64_t totalMemory = 0;  // physical memory in bytes
  // Free system, GDI and user resources in percent: Windows figures that
  // other systems do not have; the log says "not available" without one.
  std::optional<int> systemResources;
  std::optional<int> gdiResources;
  std::optional<int> userResources;
  std::vector<std::string> tasks;  // "title, program" entries, any order
  std::uint64_t memoryInUse = 0;
  std::uint64_t memoryHighest = 0;
};

// Everything the log shows besides the fault record.
struct LogInputs {
  MachineInfo machine;
  long secondsFromStart = 0;
  std::string dateText;  // today in the program's date format
  std::string timeText;  // hh:mm:ss
  std::vector<CallFrame> frames;  // innermost first
  std::vector<std::string> tableDrivers;
  std::vector<AreaInfo> areas;
  std::vector<std::string> classes;  // in order of registration
  long staticVariables = 0;
};

// The one-line error text, e.g. "(DOS Error 2) DBFNTX/1001  Open error: WDATA.DBF".
std::string ERRORMESSAGE(const FaultRecord& fault);

// "   Error description: " + the error text + CR LF, as the log and the
// dialog show it.
std::string errorDescriptionLine(const FaultRecord& fault);

// "   Called from: file => FUNC( line )" per named frame, at most 72, without
// line ends: the log's stack section and the dialog's stack list.
std::vector<std::string> stackCallLines(const std::vector<CallFrame>& frames);

// A value as the log prints it among the arguments, and in the variables
// section ("information text": text quoted, array "Len: " + count).
std::string valueText(const FaultArg& value);
std::string infoText(const FrameValue& value);

// The whole log text, CR LF line ends and the final 0x1A included.
std::string buildErrorLog(const FaultRecord& fault, const LogInputs& in);

// Replaces the file at `path` with `text` through a temporary file in the same
// folder and a rename. The file follows the installation's rights like every
// file the program replaces: it keeps the mode and group of the log it
// replaces (a new one takes the station's umask and the folder's group), so
// every station of the installation and its supervisor can read it. False
// (and no file left behind) when the folder is missing or the write fails.
bool writeLogFile(const std::string& path, const std::string& text);

}  // namespace wb

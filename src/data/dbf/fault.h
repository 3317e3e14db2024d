#pragma once
// The fault record that every layer hands to the one global fault handler, and
// the handler's interface. It lives at the bottom layer because the table
// engine raises faults too; the real handler (error dialog, error log) is
// installed from above through FaultHandler.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

// General fault codes used across the program.
namespace gencode {
inline constexpr int Arg = 1;          // argument error
inline constexpr int Bound = 2;        // array bound
inline constexpr int StrOverflow = 3;  // string overflow
inline constexpr int NumOverflow = 4;  // numeric overflow
inline constexpr int ZeroDiv = 5;      // zero divisor: settled silently as 0
inline constexpr int Syntax = 7;       // expression syntax
inline constexpr int NoVar = 14;       // undefined variable
inline constexpr int NoFunc = 15;      // undefined function
inline constexpr int Create = 20;      // create error
inline constexpr int Open = 21;        // open error: silent on sharing/access
inline constexpr int Close = 22;
inline constexpr int Read = 23;
inline constexpr int Write = 24;
inline constexpr int Corruption = 32;  // damaged file
inline constexpr int DataType = 33;    // data type mismatch
inline constexpr int DataWidth = 34;   // value does not fit the field
inline constexpr int NoTable = 35;     // work area not in use
inline constexpr int NoOrder = 36;     // no controlling order
inline constexpr int Shared = 37;      // operation needs an exclusive open
inline constexpr int Unlocked = 38;    // write without a lock
inline constexpr int ReadOnly = 39;
inline constexpr int AppendLock = 40;  // append lock failed: silent
inline constexpr int Lock = 41;
}  // namespace gencode

// Operating-system codes the handler looks at (Windows numbering kept, since
// the error log and the silent cases speak of them).
namespace oscode {
inline constexpr int AccessDenied = 5;
inline constexpr int SharingViolation = 32;
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int InvalidHandle = 6;
inline constexpr int NotEnoughMemory = 8;
inline constexpr int WriteFault = 29;
inline constexpr int ReadFault = 30;
inline constexpr int LockViolation = 33;
inline constexpr int NetNameDeleted = 64;
inline constexpr int FileExists = 80;
inline constexpr int DiskFull = 112;
inline constexpr int InvalidName = 123;
}  // namespace oscode

// One argument of a failed operation, already in the form the error log
// prints: a type letter ("C", "N", "D", "L", "A", "B", "O", "U"), its value
// text, and for an array its element count.
struct FaultArg {
  char type = 'U';
  std::string text;
  std::size_t length = 0;
};

struct FaultRecord {
  int genCode = 0;
  int osCode = 0;
  int severity = 2;  // above 1: error, else warning
  std::string subsystem = "DBFNTX";
  int subCode = 0;
  std::string description;
  std::string fileName;
  std::string operation;
  std::optional<std::vector<FaultArg>> args;  // none: no "Args:" in the log
  bool canRetry = false;
  bool canDefault = false;
};

// The table driver's own number for a fault of the engine, by its general
// code ("DBFNTX/1001" for an open error of a table, 1003 of an index): what
// the error text shows after the driver's name. 0 for a general code the
// driver does not number.
inline int dbfSubCode(int genCode, std::string_view fileName) {
  const bool index = fileName.size() >= 4 && (fileName.substr(fileName.size() - 4) == ".ntx" ||
                                               fileName.substr(fileName.size() - 4) == ".NTX");
  switch (genCode) {
    case gencode::Open: return index ? 1003 : 1001;
    case gencode::Create: return index ? 1006 : 1004;
    case gencode::Close: return 1009;
    case gencode::Read: return 1010;
    case gencode::Write: return 1011;
    case gencode::Corruption: return 1012;
    case gencode::DataType: return 1020;
    case gencode::DataWidth: return 1021;
    case gencode::Unlocked: return 1022;
    case gencode::Shared: return 1023;
    case gencode::AppendLock: return 1024;
    case gencode::ReadOnly: return 1025;
    case gencode::Lock: return 1038;
    case gencode::NoOrder: return 1201;
    case gencode::NoTable: return 2001;
    default: return 0;
  }
}

enum class FaultAnswer {
  Retry,    // try the failed operation again
  Default,  // go on with the operation's default outcome (failure; 0 for a zero divisor)
};

// The handler may also end the process (the operator chose Quit); it never
// returns in that case.
class FaultHandler {
 public:
  virtual ~FaultHandler() = default;
  virtual FaultAnswer handle(const FaultRecord& fault) = 0;
};

}  // namespace wb

#pragma once
// Command lines of the program and its tools, read the way Linux commands read
// theirs: long options as "--name VALUE" or "--name=VALUE", a short alias
// such as "-h", "--" ending the options, and every other word an operand ("-"
// alone is an operand too).
//
// Guarantees: "--help"/"-h" and "--version" are answered by every command,
// on standard output with exit status 0; an unknown option, an option without
// its value, a value given to an option that takes none, or a wrong number of
// operands is a usage error: one line naming the fault and the usage on
// standard error, exit status 2. Parsing touches no file, so a command that
// refuses its line has made nothing.
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wb::kit {

struct OptionDef {
  std::string_view name;        // "--admin"
  std::string_view alias = {};  // "-a", or empty
  bool takesValue = false;
};

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  // Options in the order given, by their long name; a flag's value is empty.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
  std::string error;  // what is wrong, for a usage error

  bool has(std::string_view name) const;
  // The value of the last occurrence of the option.
  std::optional<std::string> value(std::string_view name) const;
};

// Reads argv[1..argc-1]. "--help" wins over everything after it; "--version"
// likewise. Operands outside [minOperands, maxOperands] are a usage error.
CommandLine parseCommandLine(int argc, const char* const* argv, std::span<const OptionDef> options,
                             std::size_t minOperands, std::size_t maxOperands);

// What a command says of itself: its name and its usage text (ending in a
// newline), shown for --help and after a usage error.
struct CommandInfo {
  std::string_view name;
  std::string_view usage;
};

// Answers --help, --version or a usage error and gives the exit status;
// nothing when the command should go on and run.
std::optional<int> answerCommandLine(const CommandLine& line, const CommandInfo& info, std::FILE* out = stdout,
                                     std::FILE* err = stderr);

// A fault found after parsing (a bad number, options that exclude each other):
// the same message and usage on standard error as a parse error; returns 2.
int usageError(const CommandInfo& info, std::string_view message, std::FILE* err = stderr);

// The version of the program and its tools, one for the whole package.
std::string_view programVersion();

}  // namespace wb::kit

/*
 * Reads argv in one pass, sorting words into operands and options and checking each option against
 * the caller's OptionDef table. Help and version stop the scan at once; every fault becomes a
 * UsageError through refused. answerCommandLine then prints help, the version or the error with
 * usage, and returns the exit status. It returns nothing when the command should run, so callers
 * parse, answer, and run only on an empty result.
 */
#include "kit/command_line.h"

#ifndef WB_VERSION
// Used when the build defines no version.
#define WB_VERSION "unknown"
#endif

namespace wb::kit {

namespace {

// Exact match on the long name or a non-empty alias; the first matching definition wins.
const OptionDef* findOption(std::span<const OptionDef> options, std::string_view word) {
  for (const OptionDef& o : options)
    if (word == o.name || (!o.alias.empty() && word == o.alias)) return &o;
  return nullptr;
}

// Keeps the operands and options read so far and only changes the action and message.
CommandLine refused(CommandLine line, std::string error) {
  line.action = CommandLine::Action::UsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

bool CommandLine::has(std::string_view name) const {
  for (const auto& [n, v] : options)
    if (n == name) return true;
  return false;
}

// Scans every entry, so the last occurrence wins: "--out a --out b" gives "b".
std::optional<std::string> CommandLine::value(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [n, v] : options)
    if (n == name) found = v;
  return found;
}

CommandLine parseCommandLine(int argc, const char* const* argv, std::span<const OptionDef> options,
                             std::size_t minOperands, std::size_t maxOperands) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    // A null argv entry is read as an empty word, which is an operand.
    const std::string_view word = argv[i] ? argv[i] : "";
    // Words shorter than two characters, such as "-", and words not starting with '-' are
    // operands, as is every word after "--".
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      line.operands.emplace_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Returns at once, so later words are not checked, even faulty ones.
    if (word == "--help" || word == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (word == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
    // "--name=value" gives the value in the same word.
    std::string_view name = word;
    std::optional<std::string_view> inlineValue;
    // Only long options split at '='; "-a=1" is looked up whole.
    if (const auto eq = word.find('='); word.starts_with("--") && eq != std::string_view::npos) {
      name = word.substr(0, eq);
      inlineValue = word.substr(eq + 1);
    }
    // Caught here because "--help=x" is not the exact word matched above.
    if (name == "--help" || name == "--version")
      return refused(std::move(line), "option '" + std::string(name) + "' takes no value");
    const OptionDef* def = findOption(options, name);
    if (!def) return refused(std::move(line), "unknown option '" + std::string(name) + "'");
    if (!def->takesValue) {
      if (inlineValue) return refused(std::move(line), "option '" + std::string(def->name) + "' takes no value");
      // Flags are stored under their long name even when given by alias.
      line.options.emplace_back(def->name, "");
    } else if (inlineValue) {
      line.options.emplace_back(def->name, *inlineValue);
    } else if (i + 1 < argc && argv[i + 1]) {
      // The next word is taken as the value even if it starts with '-': "--out --x" gives "--x".
      line.options.emplace_back(def->name, argv[++i]);
    } else {
      return refused(std::move(line), "option '" + std::string(def->name) + "' needs a value");
    }
  }
  // Counted after all words, so a missing operand is reported only when no option fault came
  // first.
  if (line.operands.size() < minOperands)
    return refused(std::move(line), minOperands == 1 ? "an operand is missing" : "operands are missing");
  if (line.operands.size() > maxOperands)
    return refused(std::move(line), maxOperands == 0 ? "unexpected operand '" + line.operands.front() + "'"
                                                     : "too many operands");
  return line;
}

std::optional<int> answerCommandLine(const CommandLine& line, const CommandInfo& info, std::FILE* out,
                                     std::FILE* err) {
  switch (line.action) {
    case CommandLine::Action::Run:
      return std::nullopt;
    case CommandLine::Action::Help:
      std::fwrite(info.usage.data(), 1, info.usage.size(), out);
      std::fflush(out);
      return 0;
    case CommandLine::Action::Version:
      // Prints the command's name, then the package version.
      std::fprintf(out, "%.*s %s\n", static_cast<int>(info.name.size()), info.name.data(), WB_VERSION);
      std::fflush(out);
      return 0;
    case CommandLine::Action::UsageError:
      break;
  }
  return usageError(info, line.error, err);
}

int usageError(const CommandInfo& info, std::string_view message, std::FILE* err) {
  std::fprintf(err, "%.*s: %.*s\n", static_cast<int>(info.name.size()), info.name.data(),
               static_cast<int>(message.size()), message.data());
  std::fwrite(info.usage.data(), 1, info.usage.size(), err);
  std::fflush(err);
  // Exit status 2 marks a usage error, whatever the message.
  return 2;
}

std::string_view programVersion() { return WB_VERSION; }

}  // namespace wb::kit

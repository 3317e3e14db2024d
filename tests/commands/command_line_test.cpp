// The command-line reader every command shares: the word forms it accepts
// and the ones it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/command_line.h"

namespace {

using wb::kit::CommandLine;
using Action = CommandLine::Action;

constexpr wb::kit::OptionDef kOptions[] = {{"--admin", "-a", true}, {"--demo", "", false}};

// Builds an argv whose first word is "tool", as a real program's name, followed by the words. The
// pointers stay valid while parse runs because they point into `words`. The default SIZE_MAX
// places no limit on operands.
CommandLine parse(std::vector<std::string> words, std::size_t maxOperands = SIZE_MAX) {
  std::vector<const char*> argv{"tool"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  return wb::kit::parseCommandLine(static_cast<int>(argv.size()), argv.data(), kOptions, 0, maxOperands);
}

TEST(CommandLineReader, ReadsOptionsValuesAndOperandsAsLinuxCommandsDo) {
  struct Case {
    std::vector<std::string> words;
    std::string admin;  // value of --admin, "-" when absent
    bool demo;
    std::vector<std::string> operands;
  };
  // "--" ends option reading, so every later word is an operand even when it starts with a dash. A
  // lone "-" is an operand, and so is a word with "=" but no leading dash.
  const Case cases[] = {
      {{"site", "--admin", "BOSS"}, "BOSS", false, {"site"}},
      {{"--admin=BOSS", "site"}, "BOSS", false, {"site"}},
      {{"-a", "BOSS", "--demo", "site"}, "BOSS", true, {"site"}},
      {{"--admin", "--demo"}, "--demo", false, {}},       // a value is taken as it stands
      {{"--admin=", "x"}, "", false, {"x"}},               // an empty value
      {{"--admin", "A", "--admin", "B"}, "B", false, {}},  // the last one counts
      {{"--", "-site", "--demo"}, "-", false, {"-site", "--demo"}},
      {{"-"}, "-", false, {"-"}},
      {{"a=b"}, "-", false, {"a=b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const CommandLine line = parse(c.words);
    ASSERT_EQ(line.action, Action::Run) << line.error;
    EXPECT_EQ(line.value("--admin").value_or("-"), c.admin);
    EXPECT_EQ(line.has("--demo"), c.demo);
    EXPECT_EQ(line.operands, c.operands);
  }
}

TEST(CommandLineReader, RefusesWhatItCannotRead) {
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::string error;
  };
  // The first word that decides the outcome wins. Help and Version come before a later unknown
  // option or a missing value, but an unknown option before --help is reported first. After "--",
  // "--help" is only an operand, so the line runs.
  const Case cases[] = {
      {{"--bogus"}, Action::UsageError, "unknown option '--bogus'"},
      {{"--bogus=1"}, Action::UsageError, "unknown option '--bogus'"},
      {{"-ab"}, Action::UsageError, "unknown option '-ab'"},
      {{"--admin"}, Action::UsageError, "option '--admin' needs a value"},
      {{"--demo=1"}, Action::UsageError, "option '--demo' takes no value"},
      {{"--help=yes"}, Action::UsageError, "option '--help' takes no value"},
      {{"--help", "--bogus"}, Action::Help, ""},
      {{"x", "-h"}, Action::Help, ""},
      {{"--bogus", "--help"}, Action::UsageError, "unknown option '--bogus'"},
      {{"--version", "--admin"}, Action::Version, ""},
      {{"--", "--help"}, Action::Run, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
  }
  // With maxOperands 1, a second operand is refused while a single one is accepted.
  EXPECT_EQ(parse({"a", "b"}, 1).action, Action::UsageError);
  EXPECT_EQ(parse({"a"}, 1).action, Action::Run);
}

TEST(CommandLineReader, AnswersOnTheRightStreamWithTheRightStatus) {
  const wb::kit::CommandInfo info{"tool", "usage: tool [X]\n"};
  // Answers into two temporary files and reads each back. Each text is read, and its file closed,
  // before the status is returned.
  auto answer = [&](std::vector<std::string> words, std::string& out, std::string& err) {
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    const auto status = wb::kit::answerCommandLine(parse(std::move(words)), info, o, e);
    auto text = [](std::FILE* f) {
      // Nothing but the answer was written to the file, so the position at that point is the
      // number of bytes in it. Rewinding is needed before fread.
      std::string s(static_cast<std::size_t>(std::ftell(f)), '\0');
      std::rewind(f);
      s.resize(std::fread(s.data(), 1, s.size(), f));
      std::fclose(f);
      return s;
    };
    out = text(o);
    err = text(e);
    return status;
  };
  std::string out, err;
  EXPECT_EQ(answer({"--help"}, out, err), 0);
  EXPECT_EQ(out, "usage: tool [X]\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(answer({"--version"}, out, err), 0);
  EXPECT_EQ(out, "tool " + std::string(wb::kit::programVersion()) + "\n");
  // A usage error gives status 2. The message carries the program's name, then the usage follows,
  // all on the error stream and none on the output stream.
  EXPECT_EQ(answer({"--nope"}, out, err), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "tool: unknown option '--nope'\nusage: tool [X]\n");
  // An empty optional means the line is to be run: nothing is printed, and the caller goes on.
  EXPECT_EQ(answer({"x"}, out, err), std::nullopt);
  EXPECT_EQ(out + err, "");
}

}  // namespace

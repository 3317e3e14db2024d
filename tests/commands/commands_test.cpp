// The program, the set-up tool and the indicator simulator answer their
// command lines as Linux commands do: --help and --version on standard output
// with status 0, a refused line with a message and the usage on standard
// error and status 2, and nothing made in the folder they run in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "kit/command_line.h"
#include "run_command.h"
#include "support/temp_folder.h"

namespace {

struct Command {
  std::string name;
  std::string path;  // below the build folder
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

const Command kCommands[] = {
    {"weighbridge", "app/weighbridge/weighbridge"},
    {"wb-setup", "tools/setup/wb-setup"},
    {"indicator_sim", "tools/indicator_sim/indicator_sim"},
};

// The environment of every run: a program that wrongly went on to its
// windows would draw them offscreen (and wait for a login) instead of failing
// for want of a display, so waiting and the files it makes show the fault.
QProcessEnvironment environment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

std::vector<std::string> folderContents(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

class CommandLines : public ::testing::TestWithParam<Command> {
 protected:
  void SetUp() override { wbtest::coreApp(); }
  wbtest::CommandRun run(const std::vector<std::string>& args, QProcessEnvironment env = environment()) {
    return wbtest::runCommand(wbtest::builtCommand(GetParam().path), args, dir.path(), env, 20000);
  }
  wbtest::TempFolder dir;
};

TEST_P(CommandLines, HelpAndVersionAnswerOnStandardOutputAndMakeNothing) {
  const std::string usage = "usage: " + GetParam().name;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "--bogus"}}) {
    SCOPED_TRACE(args.back());
    const wbtest::CommandRun r = run(args);
    ASSERT_TRUE(r.finished) << "it did not answer and end";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const wbtest::CommandRun version = run({"--version"});
  ASSERT_TRUE(version.finished);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, GetParam().name + " " + std::string(wb::kit::programVersion()) + "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(folderContents(dir.path()).empty()) << ::testing::PrintToString(folderContents(dir.path()));
}

TEST_P(CommandLines, AnUnknownOptionIsRefusedWithTheUsageAndMakesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"-x"}, {"--bogus=1"}, {"site", "--bogus", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const wbtest::CommandRun r = run(args);
    ASSERT_TRUE(r.finished) << "it did not refuse and end";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(GetParam().name + ": unknown option '", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: " + GetParam().name), std::string::npos) << r.err;
  }
  EXPECT_TRUE(folderContents(dir.path()).empty()) << ::testing::PrintToString(folderContents(dir.path()));
}

// The program's help and refusals come before any window: no display needed.
TEST_P(CommandLines, AnswersWithoutADisplay) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  const wbtest::CommandRun help = run({"--help"}, env);
  EXPECT_TRUE(help.finished && help.status == 0) << help.err;
  const wbtest::CommandRun refused = run({"--bogus"}, env);
  EXPECT_TRUE(refused.finished && refused.status == 2) << refused.err;
}

INSTANTIATE_TEST_SUITE_P(EachCommand, CommandLines, ::testing::ValuesIn(kCommands),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// Lines each command refuses for its own reasons: status 2, the reason first
// on standard error, and nothing made.
struct Refusal {
  std::string command;  // path below the build folder
  std::vector<std::string> args;
  std::string reason;
};

TEST(CommandLineRefusals, EachCommandRefusesWhatItCannotUse) {
  wbtest::coreApp();
  const std::string program = "app/weighbridge/weighbridge", setup = "tools/setup/wb-setup",
                    sim = "tools/indicator_sim/indicator_sim";
  const Refusal cases[] = {
      {program, {"a.ini", "b.ini"}, "weighbridge: takes one settings file, not 2"},
      {program, {""}, "weighbridge: the settings file is an empty name"},
      {program, {"--version=2"}, "weighbridge: option '--version' takes no value"},
      {setup, {}, "wb-setup: the installation folder is missing"},
      {setup, {"site", "other"}, "wb-setup: takes one installation folder"},
      {setup, {"site", "--password"}, "wb-setup: option '--password' needs a value"},
      {setup, {"site", "--password", "PW1", "--demo=yes"}, "wb-setup: option '--demo' takes no value"},
      {setup, {"--password", "PW1", ""}, "wb-setup: the installation folder is an empty name"},
      {sim, {"--pty"}, "indicator_sim: no step to play"},
      {sim, {"steady:100"}, "indicator_sim: give either --pty or --port"},
      {sim, {"--pty", "--port", "/dev/null", "steady:100"}, "indicator_sim: give either --pty or --port"},
      {sim, {"--link", "ind", "--port", "/dev/null", "steady:100"}, "indicator_sim: --link goes with --pty"},
      {sim, {"--pty", "--link=", "steady:100"}, "indicator_sim: --link needs a path"},
      {sim, {"--pty", "--key", "12", "steady:100"}, "indicator_sim: --key needs a number from 0 to 9"},
      {sim, {"--pty", "--interval", "fast", "steady:100"}, "indicator_sim: --interval needs a number"},
      {sim, {"--pty", "heavy:100"}, "indicator_sim: "},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.command + " " + ::testing::PrintToString(c.args));
    wbtest::TempFolder dir;
    const wbtest::CommandRun r = wbtest::runCommand(wbtest::builtCommand(c.command), c.args, dir.path(), environment(), 20000);
    ASSERT_TRUE(r.finished) << "it did not refuse and end";
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.reason, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
    EXPECT_TRUE(folderContents(dir.path()).empty()) << ::testing::PrintToString(folderContents(dir.path()));
  }
}

}  // namespace

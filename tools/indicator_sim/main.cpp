// indicator_sim: plays a weighing indicator on a serial device or on a
// pseudo-terminal it creates, so the weight dialog can be tried without a
// scale.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/command_line.h"
#include "kit/serial_port.h"
#include "sim.h"
#include "stable_link.h"

namespace {

// Set by the signal handler and read by writeSteps between frames and during pauses, so an
// interrupt ends the play after the current frame and main still gets to remove the link and close
// the terminal.
std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

constexpr wb::kit::CommandInfo kInfo{
    "indicator_sim",
    "usage: indicator_sim (--pty [--link PATH] | --port SETTING) [options] STEP...\n"
    "Plays a weighing indicator: sends its weight frames, step after step.\n"
    "  --pty            create a pseudo-terminal and print its slave path\n"
    "  --link PATH      with --pty: keep a symbolic link PATH to the terminal, the\n"
    "                   same path at every start; removed on exit (an old link is\n"
    "                   replaced, any other file at PATH is refused)\n"
    "  --port SETTING   write to a serial port: COM1, 1 or a device path\n"
    "  --baud N         line speed on a real port (default 1200)\n"
    "  --interval MS    pause after every frame (default 100)\n"
    "  --key D          key digit 0..9 (default 0)\n"
    "  --status N       the data byte that is not read, 0..255 (default 32)\n"
    "  --repeat         play the steps again until interrupted\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "steps:\n"
    "  steady:WEIGHT[:FRAMES]        the same weight (default 10 frames)\n"
    "  drift:WEIGHT:CHANGE[:FRAMES]  the weight changing by CHANGE every frame\n"
    "  negative:WEIGHT[:FRAMES]      a negative weight\n"
    "  garbled[:FRAMES]              frames with a broken end and stray bytes\n"
    "  silent:MS                     nothing at all for MS milliseconds\n"};

constexpr wb::kit::OptionDef kOptions[] = {
    {"--pty"},           {"--repeat"},         {"--link", "", true}, {"--port", "", true},
    {"--baud", "", true}, {"--interval", "", true}, {"--key", "", true}, {"--status", "", true},
};

// Parses a whole decimal number in [lo, hi] into out. An empty text, trailing characters or a
// value outside the range give false and leave out unchanged, so "12x", "" and, for --key, "10"
// all fail.
bool intArg(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wb::indicator;
  // Any number of operands is accepted here; the check for at least one step comes after the
  // options are checked.
  const wb::kit::CommandLine line = wb::kit::parseCommandLine(argc, argv, kOptions, 0, SIZE_MAX);
  // When answerCommandLine hands back a status, main ends at once with it, before any option is
  // checked.
  if (auto status = wb::kit::answerCommandLine(line, kInfo)) return *status;
  const bool pty = line.has("--pty");
  const bool repeat = line.has("--repeat");
  const std::string port = line.value("--port").value_or("");
  const std::string link = line.value("--link").value_or("");
  // These defaults stay for any option not given; status starts as the blank character, code 32,
  // as the help text says.
  long baud = 1200, interval = 100, key = 0, status = ' ';
  // Each tuple names an option, its allowed range and the variable it fills. An absent option
  // keeps its default, while a present one out of range ends the program: "--key 12" reports
  // "--key needs a number from 0 to 9".
  for (auto [name, lo, hi, into] : {std::tuple{"--baud", 1L, 4000000L, &baud}, {"--interval", 0L, 3600000L, &interval},
                                    {"--key", 0L, 9L, &key}, {"--status", 0L, 255L, &status}}) {
    const std::optional<std::string> text = line.value(name);
    if (text && !intArg(text->c_str(), lo, hi, *into))
      return wb::kit::usageError(kInfo, std::string(name) + " needs a number from " + std::to_string(lo) + " to " +
                                            std::to_string(hi));
  }
  // This is true both when both are given and when neither is, so exactly one output is required.
  if (pty == line.has("--port")) return wb::kit::usageError(kInfo, "give either --pty or --port");
  if (line.has("--link") && !pty) return wb::kit::usageError(kInfo, "--link goes with --pty");
  if (line.has("--link") && link.empty()) return wb::kit::usageError(kInfo, "--link needs a path");
  if (line.operands.empty()) return wb::kit::usageError(kInfo, "no step to play");
  std::vector<sim::Step> steps;
  for (const std::string& text : line.operands) {
    std::string error;
    auto step = sim::parseStep(text, error);
    if (!step) return wb::kit::usageError(kInfo, error);
    steps.push_back(*step);
  }
  // All three signals only set the flag; the repeat loop below and the pauses inside writeSteps
  // notice it.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGHUP, onSignal);

  sim::FrameOptions options;
  options.key = static_cast<int>(key);
  // Casting through unsigned char keeps values 128..255 as the same byte, so --status 200 sends
  // the byte 0xC8.
  options.status = static_cast<char>(static_cast<unsigned char>(status));

  std::function<bool(std::string_view)> write;
  std::unique_ptr<wb::SerialPort> serial;
  int master = -1, slave = -1;
  sim::StableLink stableLink;
  if (pty) {
    std::string slavePath;
    // The slave descriptor stays open in this process until exit, as openPseudoTerminal asks of
    // its caller.
    master = sim::openPseudoTerminal(slavePath, slave);
    if (master < 0) {
      std::perror("indicator_sim: openpty");
      return 1;
    }
    if (!link.empty()) {
      std::string error;
      // When the link cannot be made, both ends of the terminal are closed before exiting, since
      // nothing will be played.
      if (!stableLink.make(link, slavePath, error)) {
        std::fprintf(stderr, "indicator_sim: %s\n", error.c_str());
        ::close(master);
        ::close(slave);
        return 1;
      }
    }
    // The slave path goes to standard output and is flushed at once, so a script reading the pipe
    // sees it before the first frame.
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);
    write = [master, slave](std::string_view bytes) {
      // Nobody reading the slave side: like a real line, the unread bytes
      // are lost instead of holding the simulator.
      pollfd p{master, POLLOUT, 0};
      // A zero timeout makes poll only test the master. When the master is not writable, the
      // slave's pending input is discarded so writeAll finds room instead of waiting.
      if (::poll(&p, 1, 0) == 0) ::tcflush(slave, TCIFLUSH);
      return sim::writeAll(master, bytes);
    };
  } else {
    serial = wb::makePosixSerialPort();
    // The speed becomes an "N,8,1" setting text. A speed the parser refuses exits with 2, unlike
    // the status 1 of a port that cannot be opened.
    auto settings = wb::LineSettings::parse(std::to_string(baud) + ",N,8,1");
    if (!settings) {
      std::fprintf(stderr, "indicator_sim: unsupported speed %ld\n", baud);
      return 2;
    }
    if (!serial->open(port) || !serial->setLine(*settings)) {
      std::fprintf(stderr, "indicator_sim: cannot open %s (%s)\n", port.c_str(),
                   wb::serialDeviceName(port).c_str());
      return 1;
    }
    // The lambda holds serial by reference; both live until main returns, so every call finds the
    // port.
    write = [&serial](std::string_view bytes) { return serial->write(bytes); };
  }
  bool ok = true;
  // Without --repeat the steps play once. With it they play again until a write fails or a signal
  // arrives.
  do {
    ok = sim::writeSteps(steps, options, static_cast<int>(interval), write, &stopRequested);
  } while (ok && repeat && !stopRequested);
  if (serial) serial->close();
  // Deletes the link only if one was made and it still points at this terminal. The destructor
  // does the same, but this call runs before the descriptors are closed.
  stableLink.remove();
  if (master >= 0) {
    ::close(master);
    ::close(slave);
  }
  // A stop by signal still counts as success; only a failed write gives 1.
  return ok ? 0 : 1;
}

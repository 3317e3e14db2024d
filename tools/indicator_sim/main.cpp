// indicator_sim: plays a weighing indicator on a serial device or on a
// pseudo-terminal it creates, so the weight dialog can be tried without a
// scale.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/serial_port.h"
#include "sim.h"

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

void usage() {
  std::fputs(
      "usage: indicator_sim (--pty | --port SETTING) [options] STEP...\n"
      "  --pty            create a pseudo-terminal and print its slave path\n"
      "  --port SETTING   write to a serial port: COM1, 1 or a device path\n"
      "  --baud N         line speed on a real port (default 1200)\n"
      "  --interval MS    pause after every frame (default 100)\n"
      "  --key D          key digit 0..9 (default 0)\n"
      "  --status N       the data byte that is not read, 0..255 (default 32)\n"
      "  --repeat         play the steps again until interrupted\n"
      "steps:\n"
      "  steady:WEIGHT[:FRAMES]        the same weight (default 10 frames)\n"
      "  drift:WEIGHT:CHANGE[:FRAMES]  the weight changing by CHANGE every frame\n"
      "  negative:WEIGHT[:FRAMES]      a negative weight\n"
      "  garbled[:FRAMES]              frames with a broken end and stray bytes\n"
      "  silent:MS                     nothing at all for MS milliseconds\n",
      stderr);
}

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
  bool pty = false;
  bool repeat = false;
  std::string port;
  long baud = 1200, interval = 100, key = 0, status = ' ';
  std::vector<sim::Step> steps;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](long lo, long hi, long& out) {
      if (i + 1 >= argc || !intArg(argv[++i], lo, hi, out)) {
        std::fprintf(stderr, "indicator_sim: %s needs a number from %ld to %ld\n", a.c_str(), lo, hi);
        std::exit(2);
      }
    };
    if (a == "--pty") pty = true;
    else if (a == "--repeat") repeat = true;
    else if (a == "--port" && i + 1 < argc) port = argv[++i];
    else if (a == "--baud") value(1, 4000000, baud);
    else if (a == "--interval") value(0, 3600000, interval);
    else if (a == "--key") value(0, 9, key);
    else if (a == "--status") value(0, 255, status);
    else if (a == "--help" || a == "-h") { usage(); return 0; }
    else if (!a.empty() && a[0] == '-') { usage(); return 2; }
    else {
      std::string error;
      auto step = sim::parseStep(a, error);
      if (!step) {
        std::fprintf(stderr, "indicator_sim: %s\n", error.c_str());
        return 2;
      }
      steps.push_back(*step);
    }
  }
  if (pty == !port.empty() || steps.empty()) {
    usage();
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  sim::FrameOptions options;
  options.key = static_cast<int>(key);
  options.status = static_cast<char>(static_cast<unsigned char>(status));

  std::function<bool(std::string_view)> write;
  std::unique_ptr<wb::SerialPort> serial;
  int master = -1, slave = -1;
  if (pty) {
    std::string slavePath;
    master = sim::openPseudoTerminal(slavePath, slave);
    if (master < 0) {
      std::perror("indicator_sim: openpty");
      return 1;
    }
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);
    write = [master, slave](std::string_view bytes) {
      // Nobody reading the slave side: like a real line, the unread bytes
      // are lost instead of holding the simulator.
      pollfd p{master, POLLOUT, 0};
      if (::poll(&p, 1, 0) == 0) ::tcflush(slave, TCIFLUSH);
      return sim::writeAll(master, bytes);
    };
  } else {
    serial = wb::makePosixSerialPort();
    auto line = wb::LineSettings::parse(std::to_string(baud) + ",N,8,1");
    if (!line) {
      std::fprintf(stderr, "indicator_sim: unsupported speed %ld\n", baud);
      return 2;
    }
    if (!serial->open(port) || !serial->setLine(*line)) {
      std::fprintf(stderr, "indicator_sim: cannot open %s (%s)\n", port.c_str(),
                   wb::serialDeviceName(port).c_str());
      return 1;
    }
    write = [&serial](std::string_view bytes) { return serial->write(bytes); };
  }
  bool ok = true;
  do {
    ok = sim::writeSteps(steps, options, static_cast<int>(interval), write, &stopRequested);
  } while (ok && repeat && !stopRequested);
  if (serial) serial->close();
  if (master >= 0) {
    ::close(master);
    ::close(slave);
  }
  return ok ? 0 : 1;
}

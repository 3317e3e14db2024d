// The serial-port service: naming, line settings, and the POSIX port on a
// real pseudo-terminal.
#include "kit/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "sim.h"

namespace wb {
namespace {

// "COMn" in any case, or a bare n with surrounding blanks, names /dev/ttyS(n−1). An absolute path
// passes through unchanged. Zero, a negative number, trailing characters, a missing number or a
// relative path all give an empty name.
TEST(SerialPortName, MapsSettingsToDevices) {
  struct Case {
    const char* setting;
    const char* device;
  } cases[] = {
      {"COM1", "/dev/ttyS0"}, {"com3", "/dev/ttyS2"},     {"1", "/dev/ttyS0"},
      {"9", "/dev/ttyS8"},    {" 2 ", "/dev/ttyS1"},      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/pts/7", "/dev/pts/7"}, {"", ""},             {"0", ""},
      {"COM0", ""},           {"COM", ""},                {"COMx", ""},
      {"-1", ""},             {"1a", ""},                 {"dev/ttyS0", ""},
  };
  // The setting is printed in quotes so leading and trailing blanks show in a failure.
  for (const auto& c : cases) EXPECT_EQ(serialDeviceName(c.setting), c.device) << '"' << c.setting << '"';
}

// The fields are baud, parity, data bits and stop bits. Blanks around fields are allowed and
// parity is upper-cased. A baud on its own means N,8,1. An unlisted baud (1234), an unknown
// parity, 9 data bits, 3 stop bits, a fifth field or a negative baud all give nullopt.
TEST(LineSettingsText, ParsesModeTexts) {
  struct Case {
    const char* mode;
    std::optional<LineSettings> line;
  } cases[] = {
      {"1200,N,8,1", LineSettings{1200, 'N', 8, 1}},
      {"9600,e,7,2", LineSettings{9600, 'E', 7, 2}},
      {" 4800 , O , 8 , 1 ", LineSettings{4800, 'O', 8, 1}},
      {"2400", LineSettings{2400, 'N', 8, 1}},
      {"1234,N,8,1", std::nullopt},
      {"", std::nullopt},
      {"abc,N,8,1", std::nullopt},
      {"9600,X,8,1", std::nullopt},
      {"9600,N,9,1", std::nullopt},
      {"9600,N,8,3", std::nullopt},
      {"9600,N,8,1,1", std::nullopt},
      {"-9600", std::nullopt},
  };
  // Comparing optionals checks both whether the text parsed and, when it did, every field.
  for (const auto& c : cases) EXPECT_EQ(LineSettings::parse(c.mode), c.line) << c.mode;
}

// Each test gets a fresh pseudo-terminal pair. The test writes and reads on the master fd, and the
// port under test opens the slave path. TearDown closes only the fds that are still set, so a test
// that closes one itself must set it to -1.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master = indicator::sim::openPseudoTerminal(slavePath, slave);
    ASSERT_GE(master, 0);
  }
  void TearDown() override {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }

  // Reads from the port until `want` bytes have come, or gives up.
  static std::string readAll(SerialPort& port, std::size_t want) {
    std::string got;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < want && std::chrono::steady_clock::now() < giveUp) {
      std::string part = port.read(4096);
      if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      got += part;
    }
    return got;
  }

  // Reads from the master until `want` bytes have come, or gives up.
  std::string readMaster(std::size_t want) {
    std::string got;
    char buf[512];
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < want && std::chrono::steady_clock::now() < giveUp) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Every byte value from 0 to 255, in order.
  static std::string everyByte() {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    return all;
  }

  int master = -1;
  int slave = -1;
  std::string slavePath;
};

// Every value sent twice in each direction must arrive byte for byte. This shows the port applies
// no line-ending, flow-control or eighth-bit translation at 1200,N,8,1.
TEST_F(PseudoTerminal, EveryByteValuePassesUnchangedBothWays) {
  auto port = makePosixSerialPort();
  ASSERT_TRUE(port->open(slavePath));
  ASSERT_TRUE(port->setLine({1200, 'N', 8, 1}));
  const std::string all = everyByte() + everyByte();
  ASSERT_TRUE(indicator::sim::writeAll(master, all));
  EXPECT_EQ(readAll(*port, all.size()), all);
  ASSERT_TRUE(port->write(all));
  EXPECT_EQ(readMaster(all.size()), all);
}

// Data may not have arrived yet, so the loop retries until a read returns something. That read
// must take at most 10 bytes. The other bytes stay queued, and the two parts together must equal
// exactly what was written.
TEST_F(PseudoTerminal, ReadTakesAtMostItsLimitAndKeepsTheRest) {
  auto port = makePosixSerialPort();
  ASSERT_TRUE(port->open(slavePath));
  ASSERT_TRUE(indicator::sim::writeAll(master, std::string(100, 'a') + "b"));
  std::string first;
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (first.empty() && std::chrono::steady_clock::now() < giveUp) first = port->read(10);
  EXPECT_LE(first.size(), 10u);
  // Reads the remaining bytes: 101 in all, less what the first read took.
  std::string rest = readAll(*port, 101 - first.size());
  EXPECT_EQ(first + rest, std::string(100, 'a') + "b");
}

// While `a` holds the device, a second open fails and leaves `b` closed. Once `a` closes, `b` can
// open it.
TEST_F(PseudoTerminal, OnePortUserAtATime) {
  auto a = makePosixSerialPort();
  auto b = makePosixSerialPort();
  ASSERT_TRUE(a->open(slavePath));
  EXPECT_EQ(a->deviceName(), slavePath);
  EXPECT_FALSE(b->open(slavePath));
  EXPECT_FALSE(b->isOpen());
  a->close();
  EXPECT_FALSE(a->isOpen());
  EXPECT_TRUE(b->open(slavePath));
}

// A closed port refuses setLine and write, and its read returns empty. Once open, the port accepts
// 9600,E,7,2 and refuses 1234 baud, matching LineSettings::parse.
TEST_F(PseudoTerminal, LineSettingsAndClosedPort) {
  auto port = makePosixSerialPort();
  EXPECT_FALSE(port->setLine({9600, 'N', 8, 1}));
  EXPECT_EQ(port->read(10), "");
  EXPECT_FALSE(port->write("x"));
  port->close();  // harmless when closed
  ASSERT_TRUE(port->open(slavePath));
  EXPECT_TRUE(port->setLine({9600, 'E', 7, 2}));
  EXPECT_FALSE(port->setLine({1234, 'N', 8, 1}));
}

// Bytes written before the master closes can still be read. After the hang-up, read returns empty,
// and close still leaves the port closed.
TEST_F(PseudoTerminal, SurvivesTheOtherSideHangingUp) {
  auto port = makePosixSerialPort();
  ASSERT_TRUE(port->open(slavePath));
  ::close(slave);
  // Marks the fd as closed so TearDown does not close it a second time.
  slave = -1;
  ASSERT_TRUE(indicator::sim::writeAll(master, "last"));
  EXPECT_EQ(readAll(*port, 4), "last");
  ::close(master);
  master = -1;
  EXPECT_EQ(port->read(10), "");
  port->close();
  EXPECT_FALSE(port->isOpen());
}

TEST(SerialPortOpen, RefusesWhatIsNoTerminal) {
  // mkdtemp replaces the XXXXXX in `pattern` in place, giving a directory unique to this run.
  std::string pattern = (std::filesystem::temp_directory_path() / "wb_serial_XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(pattern.data()));
  const std::filesystem::path dir = pattern;
  const auto file = dir / "plain";
  { FILE* f = std::fopen(file.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
  auto port = makePosixSerialPort();
  // A regular file, a missing path and a relative path are all refused.
  EXPECT_FALSE(port->open(file.string()));
  EXPECT_FALSE(port->open((dir / "missing").string()));
  EXPECT_FALSE(port->open("relative/path"));
  EXPECT_FALSE(port->isOpen());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace wb

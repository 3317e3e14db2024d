// Serial ticket output: the port and line settings from Comm/BarCode, the
// template choice, refusals, and the bytes a pseudo-terminal receives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "ticket/fixture.h"

using namespace wb;

namespace {

TEST(SerialTarget, PortAndModeFromTheSetting) {
  const struct {
    const char* setting;
    const char* port;
    const char* mode;
  } cases[] = {
      {"1,9600,N,8,1", "COM1", "9600,N,8,1"},
      {"9,1200,E,7,2", "COM9", "1200,E,7,2"},
      {"2,9600,N,8,1,extra", "COM2", "9600,N,8,1"},  // at most ten characters
      {"3", "COM3", ""},
      {"0,9600,N,8,1", "", ""},
      {"A,9600,N,8,1", "", ""},
      {" 1,9600,N,8,1", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto t = ticket::serialTarget(c.setting);
    EXPECT_EQ(t.port, c.port) << c.setting;
    EXPECT_EQ(t.mode, c.mode) << c.setting;
  }
}

// A port that records the name it is opened with and opens a fake.
class SerialOutput : public wbtest::TicketFixture {
 protected:
  // Each port the print asks for is counted and built from the failure flags as they stand at that
  // moment, so a flag set before a BARPRN call applies to that call's port; the fake is wrapped in
  // a Recorder so its record outlives it.
  SerialOutput() {
    services.makePort = [this]() -> std::unique_ptr<SerialPort> {
      ++portsMade;
      auto p = std::make_unique<FakeSerialPort>();
      p->failSetLine = failSetLine;
      p->failOpen = failOpen;
      // This raw pointer stays valid only while the Recorder that owns the fake lives.
      fake = p.get();
      return std::unique_ptr<SerialPort>(new Recorder(std::move(p), *this));
    };
  }
  // Keeps what the fake saw after the output has closed and dropped it.
  struct Recorder : SerialPort {
    Recorder(std::unique_ptr<FakeSerialPort> p, SerialOutput& t) : port(std::move(p)), test(t) {}
    // Runs when the print drops its port, copying the fake's record into the fixture; closed holds
    // only if close was called and the port no longer reports itself open.
    ~Recorder() override {
      test.written = port->written;
      test.openedWith = port->openedWith;
      test.line = port->line;
      test.closed = port->closes > 0 && !port->isOpen();
    }
    bool open(std::string_view s) override { return port->open(s); }
    bool setLine(const LineSettings& l) override { return port->setLine(l); }
    std::string read(std::size_t n) override { return port->read(n); }
    bool write(std::string_view b) override { return port->write(b); }
    void close() override { port->close(); }
    bool isOpen() const override { return port->isOpen(); }
    std::string deviceName() const override { return port->deviceName(); }
    std::unique_ptr<FakeSerialPort> port;
    SerialOutput& test;
  };

  // Builds one ticket with one line whose remark is "first" and gross 10, with the header table
  // selected as the print expects.
  void ticketWithLine(const std::string& cartype = "", bool markedLine = false) {
    openTables();
    key = addTicket("0000000042", cartype);
    addLine(key, 1, 10, markedLine, "first");
    rt.tables().select(wdata().number());
  }

  // portsMade stays 0 when a refusal comes before any port is built; the refusal cases check
  // exactly that.
  int portsMade = 0;
  bool failSetLine = false, failOpen = false;
  FakeSerialPort* fake = nullptr;
  std::string written, openedWith;
  std::optional<LineSettings> line;
  bool closed = false;
  std::string key;
};

// Surrounding blanks of a template line are not sent, and a blank line sends nothing, yet all five
// lines pause: five lines, five pauses of 0.1.
TEST_F(SerialOutput, SendsEveryValueUnchangedWithAPauseAfterEachLine) {
  ticketWithLine();
  writeFile("Ticket.Bar", "wdata->ticket+chr(13)\r\n\r\n  'x'+detail->remark3  \r\n   \r\nU2A('กข')\r\n");
  ticket::BARPRN(rt, services);
  EXPECT_EQ(openedWith, "COM1");
  EXPECT_EQ(line, (LineSettings{9600, 'N', 8, 1}));
  // remark3 is not trimmed, so "first" arrives padded with 195 blanks to fill 200 bytes; U2A turns
  // the UTF-8 Thai into one byte per letter.
  EXPECT_EQ(written, "0000000042\r" + std::string("x") + "first" + std::string(195, ' ') + "\xA1\xA2");
  EXPECT_EQ(pauses, std::vector<double>(5, 0.1));
  EXPECT_TRUE(closed);
  // The TicPrn work area is closed and the header table selected again after output.
  EXPECT_EQ(rt.tables().area("TicPrn"), nullptr);
  EXPECT_EQ(rt.tables().selected(), wdata().number());
  EXPECT_EQ(beeper.tones.size(), 3u);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(faults.faults.empty());
}

TEST_F(SerialOutput, LinesAreCutAt200Bytes) {
  ticketWithLine();
  // A quote, 198 letters and a quote make exactly 200 characters, so the template line is cut just
  // after them and +'cut off' never reaches the expression.
  writeFile("Ticket.Bar", "'" + std::string(198, 'a') + "'+'cut off'\r\n");
  ticket::BARPRN(rt, services);
  EXPECT_EQ(written, std::string(198, 'a'));
}

TEST_F(SerialOutput, TemplateOfTheVehicleType) {
  // The vehicle type is trimmed before naming its template, so "  TR " finds TR.Bar.
  ticketWithLine("  TR ");
  writeFile("Ticket.Bar", "'general'\r\n");
  writeFile("TR.Bar", "'truck'\r\n");
  ticket::BARPRN(rt, services);
  EXPECT_EQ(written, "truck");

  // The header record is locked, written and committed so that the next print reads BUS, which has
  // no BUS.Bar and so falls back to Ticket.Bar.
  wdata().lockRecord();
  wdata().putChar(wdata().fieldIndex("CARTYPE"), "BUS");
  wdata().commit();
  wdata().unlock();
  ticket::BARPRN(rt, services);
  EXPECT_EQ(written, "general");
}

// A marked ticket or line is refused with a message even when output is off ("0"); a port that is
// switched off or unreadable stays silent; a missing template is named.
TEST_F(SerialOutput, RefusedOrSwitchedOffSendsNothing) {
  const struct {
    const char* name;
    const char* setting;
    bool ticketMarked, lineMarked, withTemplate;
    const char* message;  // "" for none
  } cases[] = {
      {"marked line", "1,9600,N,8,1", false, true, true, "Print|Mark Deleted Data!"},
      {"marked ticket, output off", "0", true, false, true, "Print|Mark Deleted Data!"},
      {"port 0", "0,9600,N,8,1", false, false, true, ""},
      {"letter", "X,9600,N,8,1", false, false, true, ""},
      {"blank", " 1,9600,N,8,1", false, false, true, ""},
      {"empty", "", false, false, true, ""},
      {"no template", "1,9600,N,8,1", false, false, false, "Print|File Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and freshly opened tables, so one case's tickets or template
    // never carry into the next.
    wbtest::TempDir fresh;
    folder = fresh.str() + "/";
    rt.vars().set("CDRV1", Value(folder));
    rt.vars().set("CBARCODE", Value(c.setting));
    rt.tables().closeAll();
    messages.shown.clear();
    portsMade = 0;
    openTables();
    std::string k = addTicket("1", "", 0, c.ticketMarked);
    addLine(k, 1, 10, c.lineMarked);
    rt.tables().select(wdata().number());
    if (c.withTemplate) writeFile("Ticket.Bar", "'x'\r\n");
    ticket::BARPRN(rt, services);
    EXPECT_EQ(portsMade, 0);
    if (*c.message)
      EXPECT_EQ(messages.shown, std::vector<std::string>{c.message});
    else
      EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(rt.tables().selected(), wdata().number());
  }
  // Checked once after the loop: none of the refusals paused.
  EXPECT_TRUE(pauses.empty());
}

TEST_F(SerialOutput, PortOrLineSettingsThatFailSendNothing) {
  ticketWithLine();
  writeFile("Ticket.Bar", "'x'\r\n");
  // With setLine failing, the port was opened, so it must still be closed even though nothing was
  // written.
  failSetLine = true;
  ticket::BARPRN(rt, services);
  EXPECT_EQ(written, "");
  EXPECT_TRUE(closed);

  failSetLine = false;
  // 1234 is not a speed the port takes, and it fails with the same message as a failed setLine,
  // naming the settings as given.
  rt.vars().set("CBARCODE", Value("1,1234,N,8,1"));  // no such speed
  ticket::BARPRN(rt, services);
  EXPECT_EQ(written, "");

  rt.vars().set("CBARCODE", Value("1,9600,N,8,1"));
  failOpen = true;
  ticket::BARPRN(rt, services);
  EXPECT_EQ(written, "");
  EXPECT_TRUE(pauses.empty());
  // Each failure is told once, naming the port and its settings.
  EXPECT_EQ(messages.shown, (std::vector<std::string>{"Print|COM1:9600,N,8,1 : File Open Error",
                                                      "Print|COM1:1234,N,8,1 : File Open Error",
                                                      "Print|COM1:9600,N,8,1 : File Open Error"}));
  EXPECT_EQ(rt.tables().area("TicPrn"), nullptr);
  EXPECT_EQ(rt.tables().selected(), wdata().number());
}

// Every speed the port takes, also those whose setting is longer than the ten
// characters read ("19200,N,8," keeps its default stop bit), and a port
// setting without a line part, which keeps the port's own settings.
TEST_F(SerialOutput, EverySpeedThePortTakesAndNoLinePartKeepsThePortsSettings) {
  ticketWithLine();
  writeFile("Ticket.Bar", "'x'\r\n");
  // For 115200 the ten characters read are "115200,N,8", yet the settings expected still end with
  // one stop bit.
  for (int speed : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
    SCOPED_TRACE(speed);
    rt.vars().set("CBARCODE", Value("1," + std::to_string(speed) + ",N,8,1"));
    ticket::BARPRN(rt, services);
    EXPECT_EQ(written, "x");
    EXPECT_EQ(line, (LineSettings{speed, 'N', 8, 1}));
  }
  // Each print builds a new fake whose line starts empty, so nullopt here shows setLine was never
  // called for a setting with no line part.
  rt.vars().set("CBARCODE", Value("3"));
  ticket::BARPRN(rt, services);
  EXPECT_EQ(openedWith, "COM3");
  EXPECT_EQ(written, "x");
  EXPECT_EQ(line, std::nullopt);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SerialOutput, ValueThatIsNoTextIsAFault) {
  ticketWithLine();
  writeFile("Ticket.Bar", "42\r\n'after'\r\nnosuchname\r\n");
  ticket::BARPRN(rt, services);
  EXPECT_EQ(written, "after");
  ASSERT_EQ(faults.faults.size(), 2u);
  EXPECT_NE(faults.faults[0].description.find("line 1"), std::string::npos);
  EXPECT_EQ(pauses.size(), 3u);
}

TEST_F(SerialOutput, WorkTableHeldElsewhere) {
  ticketWithLine();
  writeFile("Ticket.Bar", "'x'\r\n");
  ticket::BARPRN(rt, services);
  dbf::Workspace other;
  // Holding P_ADMIN exclusively makes the second print fail on the work table before any port is
  // built, so portsMade stays at 1.
  ASSERT_TRUE(other.open(work + "P_ADMIN", "", true));
  written.clear();
  ticket::BARPRN(rt, services);
  EXPECT_EQ(messages.shown, std::vector<std::string>{"Print|P_ADMIN : File Open Error"});
  EXPECT_EQ(portsMade, 1);
}

// The real port on a pseudo-terminal: the device receives the bytes exactly.
class SerialOnPty : public wbtest::TicketFixture {
 protected:
  // Raw mode on the pseudo-terminal keeps its line handling from translating or echoing bytes, so
  // the master side reads exactly what was written.
  void SetUp() override {
    char name[256] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    ASSERT_EQ(::openpty(&master, &slave, name, &raw, nullptr), 0);
    slavePath = name;
    // The wrapper records the name the print asked for and opens the pseudo-terminal instead.
    services.makePort = [this]() -> std::unique_ptr<SerialPort> {
      struct ToPty : SerialPort {
        std::unique_ptr<SerialPort> port = makePosixSerialPort();
        std::string device;
        std::string* asked;
        bool open(std::string_view s) override {
          *asked = std::string(s);
          return port->open(device);
        }
        bool setLine(const LineSettings& l) override { return port->setLine(l); }
        std::string read(std::size_t n) override { return port->read(n); }
        bool write(std::string_view b) override { return port->write(b); }
        void close() override { port->close(); }
        bool isOpen() const override { return port->isOpen(); }
        std::string deviceName() const override { return port->deviceName(); }
      };
      auto p = std::make_unique<ToPty>();
      p->device = slavePath;
      p->asked = &asked;
      return p;
    };
  }
  void TearDown() override {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  // Polls up to 100 times for 50 ms each, about five seconds, stopping once want bytes have
  // arrived; a short result is returned as it is so the comparison shows what came.
  std::string readAll(std::size_t want) {
    std::string got;
    for (int tries = 0; tries < 100 && got.size() < want; ++tries) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Both stay -1 until openpty succeeds, so TearDown closes only descriptors that were opened.
  int master = -1, slave = -1;
  std::string slavePath, asked;
};

TEST_F(SerialOnPty, DeviceReceivesTheBytesUnchanged) {
  openTables();
  std::string k = addTicket("0000000007");
  addLine(k, 1, 10, false, "ทดสอบ");
  rt.tables().select(wdata().number());
  // TIS-620 bytes written into the template pass as they are, as do UTF-8 Thai and control bytes.
  writeFile("Ticket.Bar",
            "'T'+wdata->ticket+chr(13)+chr(10)\r\n"
            "'\xA1\xB7\xCA'+chr(0)+chr(255)\r\n"
            "\r\n"
            "trim(detail->remark3)+chr(10)\r\n"
            "U2A(trim(detail->remark3))\r\n");
  ticket::BARPRN(rt, services);
  // The literal holds a NUL, so its length is given to keep chr(0) in the expected bytes; the
  // blank template line sends nothing yet still counts among the five pauses.
  const std::string want =
      std::string("T0000000007\r\n") + std::string("\xA1\xB7\xCA\x00\xFF", 5) + "ทดสอบ\n" + "\xB7\xB4\xCA\xCD\xBA";
  EXPECT_EQ(readAll(want.size()), want);
  EXPECT_EQ(asked, "COM1");
  EXPECT_EQ(pauses.size(), 5u);
  EXPECT_TRUE(faults.faults.empty());
}

}  // namespace

#pragma once
// A virtual X display of its own for tests that drive a whole program with
// xdotool: Xvfb picks a free display number (-displayfd), so tests running at
// the same time never meet, and keeps its screen in a file (-fbdir) from
// which screenshots are taken. Every xdotool call has a time limit.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtEndian>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace wbtest {

class VirtualDisplay {
 public:
  // Starts Xvfb with one screen of the given size; ok() tells whether it runs.
  VirtualDisplay(const std::string& screenFolder, int width = 1024, int height = 768) : fbdir_(screenFolder) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    xdotool_ = QStandardPaths::findExecutable("xdotool").toStdString();
    if (xvfb.isEmpty() || xdotool_.empty()) return;
    QDir().mkpath(QString::fromStdString(fbdir_));
    server_.start(xvfb, {"-displayfd", "1", "-screen", "0", QString("%1x%2x24").arg(width).arg(height), "-fbdir",
                         QString::fromStdString(fbdir_), "-nolisten", "tcp", "-noreset"});
    if (!server_.waitForStarted(10000)) return;
    std::string number;
    for (int i = 0; i < 150 && number.find('\n') == std::string::npos; ++i) {
      server_.waitForReadyRead(100);
      number += server_.readAllStandardOutput().toStdString();
    }
    if (number.find('\n') == std::string::npos) return;
    display_ = ":" + number.substr(0, number.find('\n'));
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("DISPLAY", QString::fromStdString(display_));
    env_.insert("QT_QPA_PLATFORM", "xcb");
    env_.remove("WAYLAND_DISPLAY");
  }
  ~VirtualDisplay() {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(5000)) server_.kill();
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& name() const { return display_; }
  // The environment of a program shown on this display.
  const QProcessEnvironment& environment() const { return env_; }

  struct Result {
    bool finished = false;
    int exitCode = -1;
    std::string out;
  };
  // Runs xdotool; killed when it outlives the limit.
  Result xdo(const std::vector<std::string>& args, int limitMs = 10000) const {
    QProcess p;
    p.setProcessEnvironment(env_);
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    p.start(QString::fromStdString(xdotool_), list);
    Result r;
    if (!p.waitForStarted(5000)) return r;
    r.finished = p.waitForFinished(limitMs);
    if (!r.finished) {
      p.kill();
      p.waitForFinished(2000);
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    return r;
  }

  // The id of a visible window whose title matches the pattern, waiting
  // for it up to the limit; "" when none came.
  std::string waitWindow(const std::string& pattern, int limitMs = 20000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    do {
      Result r = xdo({"search", "--onlyvisible", "--name", pattern}, 5000);
      if (r.exitCode == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return "";
  }
  // Waits until no visible window matches; false when one is still there.
  bool waitGone(const std::string& pattern, int limitMs = 20000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    do {
      Result r = xdo({"search", "--onlyvisible", "--name", pattern}, 5000);
      if (r.finished && r.out.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The screen as it is now, from Xvfb's screen file (XWD, 32 bits a pixel).
  QImage screenshot() const {
    QFile f(QString::fromStdString(fbdir_ + "/Xvfb_screen0"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    if (data.size() < 100) return {};
    auto word = [&](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
    const quint32 headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7), bitsPerPixel = word(11),
                  bytesPerLine = word(12), redMask = word(14), greenMask = word(15), blueMask = word(16),
                  colours = word(19);
    const qsizetype start = static_cast<qsizetype>(headerSize + colours * 12);
    if (bitsPerPixel != 32 || data.size() < start + static_cast<qsizetype>(bytesPerLine) * height) return {};
    QImage img(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    auto channel = [](quint32 pixel, quint32 mask) {
      if (!mask) return 0u;
      int shift = 0;
      while (!((mask >> shift) & 1u)) ++shift;
      return ((pixel & mask) >> shift) & 0xFFu;
    };
    for (quint32 y = 0; y < height; ++y) {
      const char* line = data.constData() + start + static_cast<qsizetype>(y) * bytesPerLine;
      auto* out = reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(y)));
      for (quint32 x = 0; x < width; ++x) {
        const quint32 p = byteOrder == 0 ? qFromLittleEndian<quint32>(line + 4 * x) : qFromBigEndian<quint32>(line + 4 * x);
        out[x] = qRgb(static_cast<int>(channel(p, redMask)), static_cast<int>(channel(p, greenMask)),
                      static_cast<int>(channel(p, blueMask)));
      }
    }
    return img;
  }

 private:
  std::string fbdir_;
  std::string xdotool_;
  std::string display_;
  QProcessEnvironment env_;
  QProcess server_;
};

}  // namespace wbtest

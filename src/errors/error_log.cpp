/*
 * Builds the plain-text error log from a fault record and the figures gathered at the fault, and
 * writes it to disk. Lines collects CR LF terminated lines, and each section opens with heading().
 * namedFrames feeds both the stack section and the variables section, so the two always list the
 * same frames. writeLogFile puts the finished text in a dbf::TempFile and only replaces the target
 * once every byte is written.
 */
#include "errors/error_log.h"

#include "data/dbf/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace wb {

namespace {

constexpr const char* kEol = "\r\n";
// Counts the named frames kept, not the frames scanned: frames without a function name are skipped
// and do not count toward the 72.
constexpr std::size_t kMaxLevels = 72;
// Work areas numbered outside 1..255 are left out of the databases section.
constexpr int kMaxArea = 255;
// Caps the index slots and relation slots looked at per area; empty slots still use up the limit.
constexpr std::size_t kMaxOrders = 15;
constexpr std::size_t kMaxRelations = 8;

// printf-style right alignment; a number wider than `width` is printed whole, e.g. 12345 at width
// 4 gives "12345".
std::string rightAligned(long long n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld", width, n);
  return buf;
}

std::string rightAligned(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Pads to `width` bytes; a longer text is kept whole rather than cut, so a
// long key expression or alias is never shown wrong.
std::string padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Digits with thousands commas.
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (count > 0 && count % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++count;
  }
  return out;
}

std::string logical(bool b) { return b ? ".T." : ".F."; }

// take() moves the text out, so it is called once, after the last section.
class Lines {
 public:
  void line(const std::string& text) { out_ += text + kEol; }
  void line(int blanks, const std::string& text) { line(std::string(blanks, ' ') + text); }
  void empty() { out_ += kEol; }
  // The first heading skips the blank line so the log does not open with an empty line; the
  // underline matches the title's length in bytes.
  void heading(const std::string& title, bool first = false) {
    if (!first) empty();
    line(title);
    line(std::string(title.size(), '='));
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// The pointers point into `frames` and are valid only while that vector lives unchanged.
std::vector<const CallFrame*> namedFrames(const std::vector<CallFrame>& frames) {
  std::vector<const CallFrame*> out;
  for (const auto& f : frames) {
    if (out.size() == kMaxLevels) break;
    if (!f.function.empty()) out.push_back(&f);
  }
  return out;
}

}  // namespace

// A nonzero osCode wins over severity, and severity above 1 reads "Error", otherwise "Warning"; a
// file name is shown in preference to the operation.
std::string ERRORMESSAGE(const FaultRecord& fault) {
  std::string text;
  if (fault.osCode == 0)
    text = fault.severity > 1 ? "Error " : "Warning ";
  else
    text = "(DOS Error " + std::to_string(fault.osCode) + ") ";
  text += fault.subsystem;
  text += "/" + std::to_string(fault.subCode);
  text += "  " + fault.description;
  if (!fault.fileName.empty())
    text += ": " + fault.fileName;
  else if (!fault.operation.empty())
    text += ": " + fault.operation;
  return text;
}

std::string errorDescriptionLine(const FaultRecord& fault) {
  return "   Error description: " + ERRORMESSAGE(fault) + kEol;
}

std::vector<std::string> stackCallLines(const std::vector<CallFrame>& frames) {
  std::vector<std::string> out;
  for (const CallFrame* f : namedFrames(frames))
    out.push_back("   Called from: " + f->file + " => " + f->function + "( " +
                  std::to_string(f->line) + " )");
  return out;
}

// Types that carry ready text print it as is; code blocks, arrays and hashes print fixed
// placeholders, and an unknown type prints nothing.
std::string valueText(const FaultArg& value) {
  switch (value.type) {
    case 'C': case 'M': case 'D': case 'T': case 'L': case 'N': case 'O': case 'P':
      return value.text;
    case 'B': return "{|| ... }";
    case 'A': return "{ ... }";
    case 'H': return "{=>}";
    default: return {};
  }
}

std::string infoText(const FrameValue& value) {
  // A secret value is masked before its type is even looked at.
  if (value.secret) return kMaskedValue;
  const FaultArg& v = value.value;
  switch (v.type) {
    case 'C': return "\"" + v.text + "\"";
    case 'O': return "Class: " + v.text;
    case 'A': return "Len: " + rightAligned(static_cast<long long>(v.length), 4);
    default: return valueText(v);
  }
}

std::string buildErrorLog(const FaultRecord& fault, const LogInputs& in) {
  const MachineInfo& m = in.machine;
  Lines out;

  out.heading("Application", true);
  out.line(3, "Path and name: " + m.programPath + (m.bits == 32 ? " (32 bits)" : " (64 bits)"));
  out.line(3, "Size: " + rightAligned(grouped(m.programSize), 9) + " bytes");
  out.line(3, "Compiler version: " + m.compilerVersion);
  out.line(3, "QORM Software Version: " + m.kitVersion);
  out.line(3, "Windows version: " + std::to_string(m.osMajor) + "." + std::to_string(m.osMinor) +
                  ", Build " + std::to_string(m.osBuild) + " " + m.servicePack);
  out.empty();
  // A negative count is clamped to 0; 3725 seconds prints "1 hours 2 mins 5 secs".
  long secs = in.secondsFromStart < 0 ? 0 : in.secondsFromStart;
  out.line(3, "Time from start: " + std::to_string(secs / 3600) + " hours " +
                  std::to_string(secs % 3600 / 60) + " mins " + std::to_string(secs % 60) +
                  " secs ");
  out.line(3, "Error occurred at: " + in.dateText + ", " + in.timeText);
  out.line(3, "Error description: " + ERRORMESSAGE(fault));
  // With no argument list there is no "Args:" line; an empty list prints the line with no entries
  // under it.
  if (fault.args) {
    out.line(3, "Args:");
    long n = 0;
    for (const FaultArg& a : *fault.args) {
      std::string text = "[" + rightAligned(++n, 4) + "] = " + std::string(1, a.type) + "   " +
                         valueText(a);
      if (a.type == 'A') text += " length: " + std::to_string(a.length);
      out.line(5, text);
    }
  }

  out.heading("Stack Calls");
  for (const std::string& l : stackCallLines(in.frames)) out.line(l);

  out.heading("System");
  // The CPU line is written only by a 32-bit build.
  if (m.bits == 32)
    out.line(3, "CPU type: " + m.cpuName + " " + std::to_string(m.cpuMhz) + " Mhz");
  // Integer megabytes plus one: exactly 4294967296 bytes prints 4097.
  out.line(3, "Hardware memory: " + std::to_string(m.totalMemory / 1048576 + 1) + " megs");
  out.empty();
  auto percent = [](const std::optional<int>& figure) {
    return figure ? std::to_string(*figure) + " %" : std::string("not available");
  };
  out.line(3, "Free System resources: " + percent(m.systemResources));
  out.line(8, "GDI    resources: " + percent(m.gdiResources));
  out.line(8, "User   resources: " + percent(m.userResources));
  out.empty();
  // Sorts a copy, so the caller's task list keeps its order.
  std::vector<std::string> tasks = m.tasks;
  std::sort(tasks.begin(), tasks.end());
  out.line(3, "Windows total applications running: " + std::to_string(tasks.size()));
  for (std::size_t i = 0; i < tasks.size(); ++i)
    out.line(4, rightAligned(static_cast<long long>(i + 1), 3) + " " + tasks[i]);

  out.heading("Variables in use");
  out.line(3, "Procedure     Type   Value");
  out.line(3, std::string(26, '='));
  for (const CallFrame* f : namedFrames(in.frames)) {
    out.line(3, f->function);
    auto values = [&](const char* kind, const std::vector<FrameValue>& list) {
      // Parameters and locals are each numbered from 1.
      long n = 0;
      for (const FrameValue& v : list)
        out.line(5, std::string(kind) + rightAligned(++n, 3) + ":    " +
                        std::string(1, v.value.type) + "    " + infoText(v));
    };
    values("Param ", f->params);
    values("Local ", f->locals);
  }

  out.heading("Linked RDDs");
  for (const std::string& d : in.tableDrivers) out.line(3, d);

  out.heading("DataBases in use");
  std::vector<AreaInfo> areas;
  for (const AreaInfo& a : in.areas)
    if (a.area >= 1 && a.area <= kMaxArea) areas.push_back(a);
  // The stable sort keeps the input order among entries with the same area number.
  std::stable_sort(areas.begin(), areas.end(),
                   [](const AreaInfo& a, const AreaInfo& b) { return a.area < b.area; });
  for (const AreaInfo& a : areas) {
    out.empty();
    out.line(rightAligned(a.area, 3) + ": " + (a.current ? "=> " : "   ") + padded(a.alias, 15) +
             std::string(20, ' ') + "RddName: " + a.driver);
    out.line(5, std::string(30, '='));
    out.line(5, "RecNo    RecCount    BOF   EOF");
    out.line(4, rightAligned(a.recNo, 7) + std::string(6, ' ') + rightAligned(a.recCount, 7) +
                    std::string(6, ' ') + logical(a.bof) + "   " + logical(a.eof));
    out.empty();
    // Areas on ARRAYRDD get no index or relation sections.
    if (a.driver == "ARRAYRDD") continue;
    out.line(5, "Indexes in use " + std::string(23, ' ') + "TagName");
    for (std::size_t i = 0; i < a.indexes.size() && i < kMaxOrders; ++i) {
      const IndexInfo& x = a.indexes[i];
      // An empty key skips the line but still uses one of the 15 slots.
      if (x.keyText.empty()) continue;
      out.line(8, (x.controlling ? "=> " : "   ") + padded(x.keyText, 35) + x.name);
    }
    out.empty();
    out.line(5, "Relations in use");
    for (std::size_t i = 0; i < a.relations.size() && i < kMaxRelations; ++i) {
      const RelationInfo& r = a.relations[i];
      if (r.childAlias.empty()) continue;
      // Numbers come from the slot position, so skipped slots leave gaps, e.g. 1, 3.
      out.line(8, rightAligned(static_cast<long long>(i + 1), 10) + ": TO " + r.expression +
                      " INTO " + r.childAlias);
    }
  }

  out.heading("Classes in use:");
  // The list stops at the first empty class name; any names after it are not shown.
  for (std::size_t i = 0; i < in.classes.size() && !in.classes[i].empty(); ++i)
    out.line(3, rightAligned(static_cast<long long>(i + 1), 3) + " " + in.classes[i]);

  out.heading("Memory Analysis");
  out.line(6, std::to_string(in.staticVariables) + " Static variables");
  out.empty();
  out.line(3, "Dynamic memory consume:");
  out.line(6, "Actual  Value: " + rightAligned(static_cast<long long>(m.memoryInUse), 10) + " bytes");
  out.line(6, "Highest Value: " + rightAligned(static_cast<long long>(m.memoryHighest), 10) + " bytes");

  std::string text = out.take();
  // A single 0x1A byte ends the text, after the last CR LF.
  text += '\x1A';
  return text;
}

bool writeLogFile(const std::string& path, const std::string& text) {
  const std::string::size_type slash = path.rfind('/');
  // Refuses an empty path and a path ending in '/', since neither names a file.
  if (path.empty() || slash == path.size() - 1) return false;
  dbf::TempFile temp(path);
  if (!temp.ok()) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(temp.fd(), p, left);
    // A write interrupted by a signal is retried; a zero-byte write counts as failure, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the temporary file goes with `temp`
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The target is replaced only after the whole text is in the temporary file.
  return temp.replaceTarget();
}

}  // namespace wb

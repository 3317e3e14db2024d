#include "ticket/template.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "data/dbf/paths.h"
#include "data/path_guard.h"
#include "data/dbf/workspace.h"
#include "data/runtime.h"
#include "ticket/text.h"

namespace wb::ticket {

namespace {

// A variable's number as a whole number of dots or slots, kept in a range
// where the arithmetic below cannot overflow.
long wholeNumber(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<long>(std::clamp(std::trunc(v), -1e9, 1e9));
}

int clampDots(long v) { return static_cast<int>(std::clamp<long>(v, -1000000000L, 1000000000L)); }

std::string_view columns(std::string_view text, std::size_t from, std::size_t count) {
  // from is 1-based; bytes past the end of the line read as nothing.
  if (from - 1 >= text.size()) return {};
  return text.substr(from - 1, count);
}

}  // namespace

double templateNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::string taken;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) taken += field[i++];
  bool point = false, digits = false;
  for (; i < field.size(); ++i) {
    char c = field[i];
    if (c >= '0' && c <= '9') {
      taken += c;
      digits = true;
    } else if (c == '.' && !point) {
      taken += c;
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  try {
    return std::stod(taken);
  } catch (...) {
    return 0;
  }
}

int toDots(double hundredths, double dpi) {
  double d = std::trunc(hundredths * dpi / 100.0);
  if (!std::isfinite(d) || d > 1e9 || d < -1e9) return 0;
  return static_cast<int>(d);
}

long linesPerPage(int dots, double dpiY) {
  if (!(dpiY > 0)) return 0;
  double n = std::round(dots * 100.0 / dpiY);  // std::round: halves away from zero
  if (!std::isfinite(n) || n > 1e6 || n < -1e6) return 0;
  return static_cast<long>(n);
}

TemplateLine parseTemplateLine(std::string_view text) {
  TemplateLine t;
  t.section = text.empty() ? ' ' : upperAscii(text[0]);
  std::string cmd(columns(text, 3, 5));
  cmd.resize(5, ' ');
  t.command = upperAscii(cmd);
  t.numbers[0] = templateNumber(columns(text, 9, 5));
  t.numbers[1] = templateNumber(columns(text, 15, 5));
  t.numbers[2] = templateNumber(columns(text, 21, 5));
  t.numbers[3] = templateNumber(columns(text, 27, 5));
  t.expression = rtrim(columns(text, 21, 200));
  t.picture = trim(columns(text, 33, 200));
  t.file = trim(columns(text, 8, 200));
  return t;
}

namespace {

enum class Want { Text, Number };

// Evaluates a line's expression with the work table current. A value of the
// wrong type is a fault of its own; nullopt when the line is to draw nothing.
std::optional<Value> evaluateLine(PrintContext& ctx, const TemplateLine& line, Want want, long lineNo) {
  if (trim(line.expression).empty()) return want == Want::Text ? Value("") : Value::number(0);
  Runtime& rt = ctx.rt;
  for (;;) {
    rt.tables().select(ctx.workTable.number());
    Evaluator::ReadOnlyScope readOnly(rt.eval());  // a template reads, never writes
    EvalResult r = rt.eval().eval(line.expression);
    if (!r) return std::nullopt;  // already reported by the evaluator
    if (want == Want::Text ? r.value.isChar() : r.value.isNum()) return r.value;
    Value args[] = {r.value};
    FaultRecord f = rt.eval().baseFault(
        gencode::Arg, basecode::Arg,
        "Ticket template line " + std::to_string(lineNo) + " (" + rtrim(line.command) +
            "): " + (want == Want::Text ? "the expression must give a text" : "the expression must give a number"),
        line.expression, args);
    if (rt.faults().handle(f) != FaultAnswer::Retry) return std::nullopt;
  }
}

// The host path of a picture or file a template names, when it lies inside
// the installation's folders; otherwise the fault names it and nothing is drawn.
std::optional<std::string> templateFile(PrintContext& ctx, const std::string& stored, const std::string& cmd) {
  if (stored.empty()) return std::nullopt;
  if (std::optional<std::string> host = confinePath(stored, installationFolders(ctx.rt.vars()))) return host;
  FaultRecord f = ctx.rt.eval().baseFault(gencode::Arg, basecode::PathRefused,
                                          "Path outside the installation's folders: " + stored, cmd);
  f.fileName = stored;
  f.canRetry = false;
  ctx.rt.faults().handle(f);
  return std::nullopt;
}

void useFont(PrintContext& ctx, int d) {
  if (ctx.currentFont == d) return;
  ctx.canvas.setFont(ctx.fonts[static_cast<std::size_t>(d)]);
  ctx.currentFont = d;
}

void usePen(PrintContext& ctx, int d) {
  if (ctx.currentPen == d) return;
  ctx.canvas.setPen(ctx.pens[static_cast<std::size_t>(d)]);
  ctx.currentPen = d;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// "1".."3" in the fifth byte of a command: 0..2; -1 otherwise.
int styleIndex(const std::string& command) {
  char c = command[4];
  return c >= '1' && c <= '3' ? c - '1' : -1;
}

// nn of SUMnn (columns 6-7, blanks allowed); 0 when not a number.
int sumIndex(const std::string& command) {
  std::string nn = trim(std::string_view(command).substr(3, 2));
  if (nn.empty()) return 0;
  int n = 0;
  for (char c : nn) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

void addToSum(MemVars& vars, int nn, const Value& add) {
  Value* psum = vars.find("PSUM");
  if (!psum || !psum->isArray()) return;
  Array& a = *psum->arr();
  if (nn < 1 || static_cast<std::size_t>(nn) > a.size()) return;
  Value& slot = a[static_cast<std::size_t>(nn - 1)];
  double old = slot.isNum() ? slot.n() : 0;
  int decimals = std::max(slot.isNum() ? slot.num().decimals : 0, add.num().decimals);
  slot = Value::number(old + add.n(), decimals);
}

void drawLine(PrintContext& ctx, const TemplateLine& line, long lineNo) {
  Runtime& rt = ctx.rt;
  MemVars& vars = rt.vars();
  const double dpiY = vars.number("NVGRAPH");
  const double dpiX = vars.number("NHGRAPH");
  std::array<int, 4> n{toDots(line.numbers[0], dpiY), toDots(line.numbers[1], dpiX), toDots(line.numbers[2], dpiY),
                       toDots(line.numbers[3], dpiX)};
  const std::string& cmd = line.command;

  if (line.section == 'D') {
    long slot = wholeNumber(vars.number("CLINENO"));
    n[0] = clampDots(n[0] + (slot - 1) * wholeNumber(vars.number("CLINEFEED")));
  }

  const bool textCommand = cmd.starts_with("FONT") || cmd.starts_with("SAY");
  const bool sumCommand = cmd.starts_with("SUM");
  Value value("");
  if (textCommand || sumCommand) {
    auto v = evaluateLine(ctx, line, textCommand ? Want::Text : Want::Number, lineNo);
    if (!v) return;
    value = *v;
  }

  // An item line whose text is not blank takes the next slot. A SUM value is
  // no text to print, so it takes none.
  if (line.section == 'I' && value.isChar() && !trim(value.str()).empty()) {
    long slot = wholeNumber(vars.number("CLINENO")) + 1;
    vars.setNumber("CLINENO", static_cast<double>(slot));
    n[0] = clampDots(n[0] + (slot - 1) * wholeNumber(vars.number("CLINEFEED")));
  }

  kit::Canvas& canvas = ctx.canvas;
  if (cmd == "PSIZE") {
    canvas.setPaperSize(n[0], n[1]);
    return;
  }
  if (textCommand) {
    int d = styleIndex(cmd);
    kit::TextAlign align;
    if (cmd.starts_with("FONT") || cmd.starts_with("SAYR"))
      align = kit::TextAlign::Left;
    else if (cmd.starts_with("SAYL"))
      align = kit::TextAlign::Right;
    else if (cmd.starts_with("SAYC"))
      align = kit::TextAlign::Center;
    else
      return;
    if (d < 0) return;
    std::string text = rtrim(value.str());
    if (text.empty()) return;
    useFont(ctx, d);
    canvas.text(n[0], n[1], text, align);
    return;
  }
  if (cmd == "LINE1" || cmd == "LINE2" || cmd == "LINE3") {
    usePen(ctx, cmd[4] - '1');
    canvas.line(n[0], n[1], n[2], n[3]);
    return;
  }
  if (cmd == "WMFIM") {
    // Drawn from the page's corner, one picture unit per dot.
    std::optional<std::string> path = templateFile(ctx, line.file, cmd);
    if (path && fileExists(*path)) canvas.metafile(*path);
    return;
  }
  if (cmd == "RAWIM") {
    // Handed to the print queue as it is; only a real queue takes it.
    std::optional<std::string> path = templateFile(ctx, line.file, cmd);
    if (path && fileExists(*path)) canvas.rawFile(*path);
    return;
  }
  if (cmd == "IMAGE") {
    std::optional<std::string> path = templateFile(ctx, line.picture, cmd);
    if (path && fileExists(*path)) canvas.image(n[0], n[1], n[2], n[3], *path);
    return;
  }
  if (cmd == "DTMAX") {
    if (line.section != 'H') return;
    vars.setNumber("CLINEMAX", static_cast<double>(linesPerPage(n[0], dpiY)));
    vars.setNumber("CLINEFEED", static_cast<double>(n[1]));
    return;
  }
  if (sumCommand) {
    addToSum(vars, sumIndex(cmd), value);
    return;
  }
}

}  // namespace

void PRINTXT(PrintContext& ctx, char section) {
  section = upperAscii(section);
  dbf::Area& table = ctx.workTable;
  Runtime& rt = ctx.rt;
  rt.tables().select(table.number());
  if (!table.isOpen() || ctx.drawing) return;
  ctx.drawing = true;
  struct Done {
    PrintContext& c;
    ~Done() { c.drawing = false; }
  } done{ctx};
  const int codeField = table.fieldIndex("Code");
  if (codeField < 0) return;
  // An expression can reach the tables: the loop stops if the work table is
  // closed or replaced under it, and goes on after the line it drew if moved.
  const std::string path = table.path();
  auto stillOurs = [&] { return table.isOpen() && table.path() == path && table.fieldIndex("Code") == codeField; };
  table.goTop();
  long lineNo = 0;
  while (stillOurs() && !table.eof()) {
    ++lineNo;
    const long rec = table.recNo();
    TemplateLine line = parseTemplateLine(table.getChar(codeField));
    if (line.section == section) {
      drawLine(ctx, line, lineNo);
      rt.tables().select(table.number());
      if (!stillOurs()) break;
      table.goTo(rec);
    }
    table.skip(1);
  }
  rt.tables().select(table.number());
}

}  // namespace wb::ticket

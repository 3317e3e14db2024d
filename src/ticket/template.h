#pragma once
// Ticket layout templates: one template line places one item on the page or
// sets a printing parameter. This header reads a line's fixed columns and
// draws the lines of one section (PRINTXT) on a canvas.
//
// Line layout (byte columns from 1): 1 section letter (H, N, D, I, F),
// 3-7 command, 9-13 / 15-19 / 21-25 / 27-31 numbers 1 to 4 in hundredths of
// an inch, 21-220 the expression of FONT/SAY/SUM lines, 33 onwards the
// picture of IMAGE, 8 onwards the file of WMFIM and RAWIM.
//
// Nothing in a line can crash the interpreter: short lines read as blanks,
// unknown commands draw nothing, and an expression that fails or gives the
// wrong type goes to the fault handler and the line draws nothing.
#include <array>
#include <string>
#include <string_view>

#include "kit/canvas.h"
#include "kit/font.h"

namespace wb {
class Runtime;
namespace dbf {
class Area;
}
}  // namespace wb

namespace wb::ticket {

inline constexpr int kTemplateWidth = 400;        // bytes of a ticket template line
inline constexpr int kSerialTemplateWidth = 200;  // bytes of a serial template line
inline constexpr int kSumCount = 40;

// The fixed fields of one template line, as read from its text.
struct TemplateLine {
  char section = ' ';               // upper-cased first byte
  std::string command;              // columns 3-7, upper-cased, blank-padded to 5
  std::array<double, 4> numbers{};  // numbers 1-4, hundredths of an inch
  std::string expression;           // columns 21-220, trailing blanks removed
  std::string picture;              // columns 33 onwards (200 bytes), trimmed
  std::string file;                 // columns 8 onwards (200 bytes), trimmed
};

TemplateLine parseTemplateLine(std::string_view text);

// A number field: leading blanks skipped, then an optional sign, digits and
// one decimal point; reading stops at any other byte. Blank gives 0.
double templateNumber(std::string_view field);

// Hundredths of an inch to dots, truncated toward zero.
int toDots(double hundredths, double dpi);

// Lines per page from DTMAX's first number in dots: rounded, halves away
// from zero. A printer without a resolution gives 0.
long linesPerPage(int dots, double dpiY);

// What a print hands to the interpreter: the canvas of the job, the three
// ticket fonts and pens, and the work table holding the template.
struct PrintContext {
  Runtime& rt;
  kit::Canvas& canvas;
  dbf::Area& workTable;
  std::array<kit::FontSpec, 3> fonts;
  std::array<int, 3> pens{1, 3, 6};

  // What was last set on the canvas, so unchanged fonts and pens are not set again.
  int currentFont = -1;
  int currentPen = -1;
  bool drawing = false;  // a section is being drawn: a template cannot draw another inside it
  void pageBegun() { currentFont = currentPen = -1; }
};

// Draws every line of `section` (H, N, D, I or F) from the work table, in
// file order, reading and updating the printing variables (CLINENO,
// CLINEMAX, CLINEFEED, PSUM, NVGRAPH, NHGRAPH). Leaves the work table current.
// Called from inside a section being drawn, it does nothing.
void PRINTXT(PrintContext& ctx, char section);

}  // namespace wb::ticket

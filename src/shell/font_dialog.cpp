#include "shell/font_dialog.h"

#include <QApplication>
#include <QFontDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <cstdio>

#include "shell/settings.h"

namespace wb {

namespace {

double numberVar(const VarSink& vars, const std::string& name) {
  if (auto t = vars.text(name)) return numberOfText(*t).value;
  if (auto n = vars.number(name)) return n->value;
  return 0;
}

double fontRatio(const VarSink& vars) {
  double r = 1;
  if (auto n = vars.number("NFONTRATIO"))
    r = n->value;
  else if (auto t = vars.text("NFONTRATIO"))
    r = numberOfText(*t).value;
  r = std::fabs(r);
  if (!(r >= 1)) r = 1;  // also for a ratio that is not a number
  if (r > 2) r = 2;
  return r;
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

std::string fontNumberText(double v) {
  if (!std::isfinite(v)) return "0";
  if (v == std::trunc(v)) return std::to_string(static_cast<long long>(v));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

void FONTSEL(int slot, VarSink& vars, FontChooser& chooser, const std::function<void()>& makeFonts) {
  if (slot < 0 || slot > 6) return;
  if (makeFonts) makeFonts();
  const std::string n = std::to_string(slot);
  const std::string faceVar = "CFONT" + n, widthVar = "CWIDTH" + n, heightVar = "CHEIGHT" + n;
  const double ratio = fontRatio(vars);

  kit::FontSpec initial;
  initial.face = vars.text(faceVar).value_or("");
  initial.width = rounded(numberVar(vars, widthVar));
  const double stored = numberVar(vars, heightVar);
  initial.height = rounded(slot == 0 ? stored : stored / ratio);

  if (auto chosen = chooser.choose(initial)) {
    const double h = std::fabs(static_cast<double>(chosen->height));
    vars.setText(heightVar, fontNumberText(slot == 0 ? h : -(h * ratio)));
    vars.setText(widthVar, fontNumberText(std::fabs(static_cast<double>(chosen->width))));
    vars.setText(faceVar, chosen->face);
  }
  saveFontSettings(vars);  // CHKFONT, then the 21 Font keys
}

std::optional<kit::FontSpec> QtFontChooser::choose(const kit::FontSpec& initial) {
  bool ok = false;
  QFont start = kit::makeQFont(initial);
  QFont f = QFontDialog::getFont(&ok, start, parent_, QString(), QFontDialog::DontUseNativeDialog);
  if (!ok) return std::nullopt;
  kit::FontSpec out;
  out.face = f.family().toStdString();
  out.width = initial.width;
  int px = f.pixelSize();
  if (px <= 0) {
    double dpi = 96;
    if (auto* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
    px = rounded(f.pointSizeF() * dpi / 72.0);
  }
  out.height = -px;  // a character height
  return out;
}

}  // namespace wb

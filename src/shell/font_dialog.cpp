#include "shell/font_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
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

bool FONTSEL(int slot, VarSink& vars, FontChooser& chooser, const std::function<void()>& makeFonts) {
  if (slot < 0 || slot > 6) return true;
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
    // The system font's height becomes positive with every choice. A report
    // or ticket height given back as it was opened keeps its stored text: it
    // was shown divided by the ratio and rounded, and would drift.
    if (slot == 0 || chosen->height != initial.height) {
      const double h = std::fabs(static_cast<double>(chosen->height));
      vars.setText(heightVar, fontNumberText(slot == 0 ? h : -(h * ratio)));
    }
    if (slot == 0 || chosen->width != initial.width)
      vars.setText(widthVar, fontNumberText(std::fabs(static_cast<double>(chosen->width))));
    if (chosen->face != initial.face) vars.setText(faceVar, chosen->face);
  }
  return saveFontSettings(vars);  // CHKFONT, then the 21 Font keys
}

std::optional<kit::FontSpec> QtFontChooser::choose(const kit::FontSpec& initial) {
  double dpi = 96;
  if (auto* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
  auto pixels = [dpi](const QFont& f) { return f.pixelSize() > 0 ? f.pixelSize() : rounded(f.pointSizeF() * dpi / 72.0); };
  // The dialog deals in points: it opens at the point size of the font's
  // pixel height on this screen, so confirming it gives that height back.
  QFont start = kit::makeQFont(initial);
  const int startPixels = pixels(start);
  if (startPixels > 0) start.setPointSizeF(startPixels * 72.0 / dpi);
  QFontDialog dlg(start, parent_ ? parent_ : QApplication::activeWindow());
  dlg.setOption(QFontDialog::DontUseNativeDialog);
  // Screen fonts without effects: the underline and strike-out boxes are
  // taken away, since nothing would keep them.
  for (QCheckBox* box : dlg.findChildren<QCheckBox*>()) {
    box->setChecked(false);
    box->hide();
    if (auto* group = qobject_cast<QGroupBox*>(box->parentWidget())) group->hide();
  }
  // The width, which the system's rule keeps beside the height (0: the
  // face's own width for the height).
  auto* width = new QSpinBox(&dlg);
  width->setObjectName("width");
  width->setRange(0, 999);
  width->setValue(std::abs(initial.width));
  if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout())) {
    const int row = grid->rowCount();
    auto* caption = new QLabel(QStringLiteral("&Width:"), &dlg);
    caption->setBuddy(width);
    grid->addWidget(caption, row, 0);
    grid->addWidget(width, row, 1);
  }
  // A family the person picks counts even when it is the stand-in the
  // dialog opened on; one only confirmed keeps the stored face.
  // The dialog offers whole point sizes: what it shows may be a pixel off
  // the height it was opened on. Confirming that is no change of height.
  const int shownPixels = pixels(dlg.currentFont());
  QString family = dlg.currentFont().family();
  bool familyPicked = false;
  QObject::connect(&dlg, &QFontDialog::currentFontChanged, &dlg, [&](const QFont& now) {
    if (now.family() == family) return;
    family = now.family();
    familyPicked = true;
  });
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  const QFont f = dlg.selectedFont();
  kit::FontSpec out = initial;
  out.width = width->value();
  // The dialog shows an installed stand-in for a face the machine lacks;
  // keeping the stand-in keeps the stored face, which is drawn with it.
  const QString standIn = QString::fromStdString(kit::resolveInstalledFace(initial.face));
  if (familyPicked || (f.family().compare(standIn, Qt::CaseInsensitive) != 0 &&
                       f.family().compare(start.family(), Qt::CaseInsensitive) != 0))
    out.face = f.family().toStdString();
  const int px = pixels(f);
  if (px != startPixels && px != shownPixels) out.height = -px;  // a character height
  return out;
}

}  // namespace wb

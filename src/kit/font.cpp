/*
 * Turns a FontSpec into a QFont. resolveFace picks a face by trying the face itself, then the
 * substitution table, then the Thai fallbacks. resolveInstalledFace checks those against Qt's
 * family list and returns Qt's spelling. makeQFont adds the fallbacks as extra families and
 * converts the Windows-style height, width and weight. widgetFont turns a pixel size into points
 * for widgets. The system face provider sits in a function-local static that defaultFont asks on
 * every call, and installKitDefaultFonts uses it per widget class.
 */
#include "kit/font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "kit/utf8.h"

namespace wb::kit {

namespace {
const char* const kThaiFallbacks[] = {"Loma", "Garuda", "Norasi", "Tlwg Typo", "Kinnari", "Waree"};

// Function-local static, so the slot exists on first use; it is empty until setSystemFaceProvider
// fills it.
std::function<std::string()>& providerSlot() {
  static std::function<std::string()> provider;
  return provider;
}

// Face names compare without regard to ASCII case.
bool sameFace(std::string_view a, std::string_view b) { return asciiUpper(a) == asciiUpper(b); }
}  // namespace

const std::vector<FaceSubstitution>& faceSubstitutions() {
  static const std::vector<FaceSubstitution> table = {
      {"Angsana New", "Norasi"},      {"AngsanaUPC", "Norasi"},       {"Browallia New", "Garuda"},
      {"BrowalliaUPC", "Garuda"},     {"Cordia New", "Loma"},         {"CordiaUPC", "Loma"},
      {"DilleniaUPC", "Kinnari"},     {"EucrosiaUPC", "Kinnari"},     {"FreesiaUPC", "Garuda"},
      {"IrisUPC", "Garuda"},          {"JasmineUPC", "Kinnari"},      {"KodchiangUPC", "Kinnari"},
      {"LilyUPC", "Garuda"},          {"Tahoma", "Loma"},             {"MS Sans Serif", "Loma"},
      {"Microsoft Sans Serif", "Loma"}, {"Arial", "Garuda"},          {"Times New Roman", "Norasi"},
      {"Courier New", "Tlwg Typo"},   {"Courier", "Tlwg Typo"},       {"System", "Loma"},
  };
  return table;
}

std::string resolveFace(std::string_view face, const std::function<bool(std::string_view)>& installed) {
  // An empty face skips the direct test and goes on to the table and the fallbacks.
  if (!face.empty() && installed(face)) return std::string(face);
  for (const auto& s : faceSubstitutions()) {
    // The first row for this face whose substitute is installed wins.
    if (sameFace(face, s.windowsFace) && installed(s.installedFace)) return s.installedFace;
  }
  for (const char* f : kThaiFallbacks)
    if (installed(f)) return f;
  // With nothing installed, the face comes back unchanged, possibly empty.
  return std::string(face);
}

std::string resolveInstalledFace(std::string_view face) {
  const QStringList families = QFontDatabase::families();
  auto installed = [&](std::string_view name) {
    QString q = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return families.contains(q, Qt::CaseInsensitive);
  };
  std::string resolved = resolveFace(face, installed);
  // Hand Qt the family as it spells it.
  QString q = QString::fromStdString(resolved);
  // The first family that matches ignoring case gives Qt's own spelling.
  for (const QString& f : families)
    if (f.compare(q, Qt::CaseInsensitive) == 0) return f.toStdString();
  return resolved;
}

QFont makeQFont(const FontSpec& spec) {
  QFont font;
  QString family = QString::fromStdString(resolveInstalledFace(spec.face));
  QStringList families{family};
  // The fallbacks follow the chosen family, leaving out the one equal to it so no family is listed
  // twice.
  for (const char* f : kThaiFallbacks)
    if (family.compare(QLatin1String(f), Qt::CaseInsensitive) != 0) families << QLatin1String(f);
  font.setFamilies(families);
  font.setStyleStrategy(QFont::PreferAntialias);

  int pixel = 0;
  if (spec.height < 0) {
    // A negative height is the em size itself.
    pixel = -spec.height;
  } else if (spec.height > 0) {
    // Cell height: scale the em size by the face's em / (ascent + descent).
    QFont probe = font;
    probe.setPixelSize(100);
    double cell = QFontMetricsF(probe).height();
    // Example: if the face measures 120 px of cell at 100 px em, a cell height of 24 gives 20 px;
    // metrics of 0 leave the height as given.
    pixel = cell > 0 ? static_cast<int>(std::lround(spec.height * 100.0 / cell)) : spec.height;
  }
  // A height of 0 keeps Qt's default size.
  if (pixel > 0) font.setPixelSize(std::max(1, pixel));

  if (spec.width != 0) {
    double avg = QFontMetricsF(font).averageCharWidth();
    if (avg > 0) {
      // Stretch is a percentage of the natural width: an average of 10 px and a width of 8 give
      // 80; the sign of width is ignored.
      int stretch = static_cast<int>(std::lround(std::abs(spec.width) * 100.0 / avg));
      font.setStretch(std::clamp(stretch, 1, 4000));
    }
  }
  // A weight of 0 or less keeps the default.
  if (spec.weight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight, 1, 1000)));
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  return font;
}

QFont widgetFont(QFont font) {
  const int pixels = font.pixelSize();
  if (pixels <= 0) return font;
  // 96 is used when there is no primary screen; 13 px at 96 dpi becomes 9.75 points.
  double dpi = 96;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
  if (dpi > 0) font.setPointSizeF(pixels * 72.0 / dpi);
  return font;
}

void setSystemFaceProvider(std::function<std::string()> provider) { providerSlot() = std::move(provider); }

std::string systemFace() {
  const auto& p = providerSlot();
  // Without a provider the face is "MS Sans Serif", which the substitution table maps.
  return p ? p() : std::string("MS Sans Serif");
}

QFont defaultFont(int characterHeightPx) {
  FontSpec spec;
  spec.face = systemFace();
  // Always negative, so the value is a character height whatever sign the caller passed.
  spec.height = -std::abs(characterHeightPx);
  return makeQFont(spec);
}

const std::vector<KitFont>& kitDefaultFonts() {
  static const std::vector<KitFont> fonts = {
      {"QStatusBar", 12},     {"QTabBar", 13},         {"QTextEdit", 13},        {"QPlainTextEdit", 13},
      {"QAbstractItemView", 13}, {"QHeaderView", 13},  {"QMessageBox", 13},      {"QProgressDialog", 13},
      {"QPrintPreviewWidget", 13},
  };
  return fonts;
}

void installKitDefaultFonts() {
  // Each entry calls defaultFont, so the provider is asked once per widget class.
  for (const KitFont& k : kitDefaultFonts()) QApplication::setFont(widgetFont(defaultFont(k.characterHeightPx)), k.widgetClass);
}

}  // namespace wb::kit

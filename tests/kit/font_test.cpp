#include <QFontInfo>
#include <QFontMetricsF>
#include <QPageSetupDialog>
#include <QPrinter>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kit/font.h"
#include "qt_app.h"

namespace wb::kit {
namespace {

TEST(FontFace, ResolvedAgainstWhatIsInstalled) {
  const std::set<std::string> installed = {"Loma", "Garuda", "Norasi", "Tlwg Typo", "DejaVu Sans"};
  auto has = [&](std::string_view f) { return installed.count(std::string(f)) > 0; };
  struct Case {
    std::string face, want;
  };
  const Case cases[] = {
      {"DejaVu Sans", "DejaVu Sans"},  // installed faces are used as they are
      {"Angsana New", "Norasi"},
      {"ANGSANA NEW", "Norasi"},  // letter case ignored
      {"Cordia New", "Loma"},
      {"Tahoma", "Loma"},
      {"MS Sans Serif", "Loma"},
      {"Courier New", "Tlwg Typo"},
      {"Unknown Face", "Loma"},  // first installed Thai fallback
      {"", "Loma"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveFace(c.face, has), c.want) << c.face;
  // Nothing installed at all: the face is handed on unchanged.
  EXPECT_EQ(resolveFace("Angsana New", [](std::string_view) { return false; }), "Angsana New");
}

TEST(FontFace, ThaiFacesAreInstalled) {
  testing::qtApp();
  EXPECT_EQ(resolveInstalledFace("Angsana New"), "Norasi");
  EXPECT_EQ(resolveInstalledFace("Cordia New"), "Loma");
}

TEST(MakeFont, HeightsFollowTheWindowsRule) {
  testing::qtApp();
  FontSpec spec{"Angsana New", 0, -40};
  QFont f = makeQFont(spec);
  EXPECT_EQ(f.pixelSize(), 40);  // negative: character (em) height
  EXPECT_EQ(spec.face, "Angsana New");  // the stored face text is kept
  EXPECT_EQ(QFontInfo(f).family(), QString("Norasi"));

  spec.height = 40;  // positive: cell height
  QFont cell = makeQFont(spec);
  EXPECT_NEAR(QFontMetricsF(cell).height(), 40.0, 2.0);
  EXPECT_LT(cell.pixelSize(), 40);
}

TEST(MakeFont, WidthStretchesAndWeightAndStyle) {
  testing::qtApp();
  FontSpec natural{"Tahoma", 0, -30};
  FontSpec wide{"Tahoma", 30, -30, 700, true, true};
  QFont a = makeQFont(natural), b = makeQFont(wide);
  double avgNatural = QFontMetricsF(a).averageCharWidth();
  EXPECT_GT(b.stretch(), 100);
  EXPECT_NEAR(QFontMetricsF(b).averageCharWidth(), 30.0, 30.0 * 0.15);
  EXPECT_LT(avgNatural, 30.0);
  EXPECT_EQ(b.weight(), QFont::Bold);
  EXPECT_TRUE(b.italic());
  EXPECT_TRUE(b.underline());
}

TEST(DefaultFont, UsesTheSystemFaceAskedEachTime) {
  testing::qtApp();
  std::string face = "Cordia New";
  setSystemFaceProvider([&] { return face; });
  EXPECT_EQ(QFontInfo(defaultFont(14)).family(), QString("Loma"));
  face = "Angsana New";
  EXPECT_EQ(QFontInfo(defaultFont(14)).family(), QString("Norasi"));
  setSystemFaceProvider(nullptr);
}

// Qt's page set-up (behind the print dialog's Properties) draws its preview
// at a quarter of the point size of the font it inherits. With the program's
// fonts in pixels that was -0.25 and a QFont::setPointSizeF warning; the
// widget font keeps the pixel height and gives Qt a point size.
std::vector<std::string>* fontWarnings = nullptr;
void keepFontWarnings(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (fontWarnings && text.contains("PointSize")) fontWarnings->push_back(text.toStdString());
}

TEST(WidgetFont, KeepsThePixelHeightAndGivesThePageSetUpAPositivePointSize) {
  testing::qtApp();
  const QFont pixelFont = defaultFont(13);
  ASSERT_EQ(pixelFont.pixelSize(), 13);
  const QFont widget = widgetFont(pixelFont);
  EXPECT_GT(widget.pointSizeF(), 0);
  EXPECT_EQ(QFontInfo(widget).pixelSize(), 13);
  EXPECT_EQ(widget.families(), pixelFont.families());
  QFont points;
  points.setPointSizeF(9);
  EXPECT_EQ(widgetFont(points), points);  // a font in points is left as it is

  const QFont saved = QApplication::font();
  std::vector<std::string> warnings;
  fontWarnings = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(keepFontWarnings);
  auto openPageSetUp = [&](const QFont& appFont) {
    warnings.clear();
    QApplication::setFont(appFont);
    QPrinter printer;
    QPageSetupDialog dialog(&printer);
    dialog.show();
    QApplication::processEvents();
    (void)dialog.grab();  // paints the page preview
    dialog.close();
    return warnings.size();
  };
  EXPECT_GT(openPageSetUp(pixelFont), 0u) << "the cause: a pixel-sized font inherited by Qt's preview";
  EXPECT_EQ(openPageSetUp(widget), 0u) << ::testing::PrintToString(warnings);
  qInstallMessageHandler(previous);
  fontWarnings = nullptr;
  QApplication::setFont(saved);
}

}  // namespace
}  // namespace wb::kit

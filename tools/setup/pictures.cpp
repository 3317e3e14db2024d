/*
 * Draws the library pictures with Qt and saves each one as a BMP file. kPictures lists every file
 * with its pixel size, caption and art. libraryPictures hands out that table and its length, and
 * drawPicture renders one entry to a host path. drawPicture paints a sky gradient, picks a
 * tool-bar or a large layout from the height, has drawArt dispatch to one of the drawing
 * functions, then writes the caption. Each drawing function scales every coordinate from the
 * rectangle it is given, so the same truck fits both 600 by 400 and 100 by 62.
 */
#include "pictures.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace wb::setup {

namespace {
// The first three entries leave out the art and so get the default, the truck; only the
// 62-pixel-high entries fall under the tool-bar layout.
const PictureSpec kPictures[] = {
    {"Main.bmp", 600, 400, "Weighbridge"},
    {"welcome.bmp", 350, 200, "Welcome"},
    {"goodbye.bmp", 250, 120, "Goodbye"},
    {"Process.bmp", 100, 62, "Weigh", Art::Truck},
    {"Report.bmp", 100, 62, "Report", Art::Report},
    {"Index.bmp", 100, 62, "Index", Art::Index},
    {"Varia.bmp", 100, 62, "Settings", Art::Settings},
    {"Printer.bmp", 100, 62, "Printer", Art::Printer},
    {"Exit.bmp", 100, 62, "Exit", Art::Exit},
};

// A truck on a weighbridge deck, scaled to the picture.
void drawTruck(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 90, 90));
  // The deck fills the bottom 8% of the rectangle, and the wheels below stand on its top edge.
  p.drawRect(QRectF(r.left(), r.bottom() - r.height() * 0.08, r.width(), r.height() * 0.08));  // deck
  p.setBrush(QColor(230, 160, 30));
  p.drawRect(QRectF(r.left() + r.width() * 0.05, r.top() + r.height() * 0.25, r.width() * 0.6, r.height() * 0.5));
  p.setBrush(QColor(40, 110, 200));
  p.drawRect(QRectF(r.left() + r.width() * 0.67, r.top() + r.height() * 0.4, r.width() * 0.25, r.height() * 0.35));
  p.setBrush(QColor(30, 30, 30));
  const double wheel = r.height() * 0.18;
  // Wheels are 0.18 of the height across: in a tool-bar picture the art is 37.2 high, so each is
  // about 6.7 pixels.
  for (double x : {0.15, 0.45, 0.78})
    p.drawEllipse(QRectF(r.left() + r.width() * x, r.bottom() - r.height() * 0.08 - wheel, wheel, wheel));
}
// A sheet of paper with lines of text and a small bar chart.
void drawReport(QPainter& p, const QRectF& r) {
  // The sheet is 0.8 times as wide as it is high and is centred across the rectangle.
  const double h = r.height(), w = h * 0.8;
  const QRectF sheet(r.center().x() - w / 2, r.top(), w, h);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(Qt::white);
  p.drawRect(sheet);
  p.setPen(QPen(QColor(90, 90, 140), 1.5));
  for (int i = 0; i < 3; ++i) {
    const double y = sheet.top() + h * (0.18 + 0.14 * i);
    p.drawLine(QPointF(sheet.left() + w * 0.12, y), QPointF(sheet.right() - w * (i == 2 ? 0.4 : 0.12), y));
  }
  p.setPen(Qt::NoPen);
  const QColor bars[] = {QColor(40, 110, 200), QColor(230, 160, 30), QColor(60, 160, 80)};
  for (int i = 0; i < 3; ++i) {
    // Bars rise to 0.15, 0.25 and 0.35 of the height from 0.08 above the sheet's foot.
    const double bh = h * (0.15 + 0.1 * i);
    p.setBrush(bars[i]);
    p.drawRect(QRectF(sheet.left() + w * (0.15 + 0.25 * i), sheet.bottom() - h * 0.08 - bh, w * 0.18, bh));
  }
}

// A stack of table discs with a circular arrow: the indexes rebuilt.
void drawIndex(QPainter& p, const QRectF& r) {
  const double h = r.height(), w = h * 0.75;
  // Discs start 0.9w left of the centre and the ring ends at 1.8w, so the whole picture spans 0.9w
  // on each side of the centre.
  const double left = r.center().x() - w * 0.9;
  p.setPen(QPen(QColor(30, 60, 90), 1));
  // The bottom disc is drawn first so each disc above covers the top of the one below; a rectangle
  // from the ellipse's middle down plus the ellipse makes a cylinder.
  for (int i = 2; i >= 0; --i) {
    const QRectF disc(left, r.top() + h * (0.12 + 0.25 * i), w, h * 0.3);
    p.setBrush(QColor(80 + 40 * i, 150, 210));
    p.drawRect(QRectF(disc.left(), disc.center().y(), disc.width(), h * 0.22));
    p.drawEllipse(disc);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(200, 60, 40), h * 0.1, Qt::SolidLine, Qt::RoundCap));
  const QRectF ring(left + w * 1.05, r.top() + h * 0.2, w * 0.75, w * 0.75);
  // Qt gives angles in sixteenths of a degree: the arc starts at 30 degrees and sweeps 270,
  // leaving a gap.
  p.drawArc(ring, 30 * 16, 270 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 60, 40));
  // 0.52 radians is about 30 degrees, the arc's start, so the arrowhead sits at its open end; y is
  // subtracted because screen y grows downwards.
  const QPointF tip(ring.center().x() + ring.width() / 2 * std::cos(0.52), ring.center().y() - ring.height() / 2 * std::sin(0.52));
  p.drawPolygon(QPolygonF({tip + QPointF(-h * 0.14, -h * 0.06), tip + QPointF(h * 0.1, -h * 0.12), tip + QPointF(0, h * 0.12)}));
}

// A gear.
void drawGear(QPainter& p, const QRectF& r) {
  const QPointF c = r.center();
  const double outer = r.height() * 0.5, inner = outer * 0.72;
  QPainterPath gear;
  const int teeth = 8;
  for (int i = 0; i < teeth * 2; ++i) {
    // Sixteen steps of pi/8 alternate between the outer and inner radius, joined by radial lines,
    // giving eight teeth.
    const double a0 = M_PI * i / teeth, a1 = M_PI * (i + 1) / teeth;
    const double rad = i % 2 ? inner : outer;
    const QPointF p0(c.x() + rad * std::cos(a0), c.y() + rad * std::sin(a0));
    const QPointF p1(c.x() + rad * std::cos(a1), c.y() + rad * std::sin(a1));
    if (i == 0) gear.moveTo(p0);
    else gear.lineTo(p0);
    gear.lineTo(p1);
  }
  gear.closeSubpath();
  gear.addEllipse(c, outer * 0.3, outer * 0.3);
  // With odd-even filling the centre circle added above is left as a hole.
  gear.setFillRule(Qt::OddEvenFill);
  p.setPen(QPen(QColor(50, 50, 50), 1));
  p.setBrush(QColor(120, 130, 140));
  p.drawPath(gear);
}

// A printer with a sheet coming out.
void drawPrinter(QPainter& p, const QRectF& r) {
  const double h = r.height(), w = h * 1.5;
  const double left = r.center().x() - w / 2;
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(Qt::white);
  // The incoming sheet is drawn before the body, which covers its lower part; the outgoing sheet
  // is drawn after, in front.
  p.drawRect(QRectF(left + w * 0.2, r.top(), w * 0.6, h * 0.35));  // paper in
  p.setBrush(QColor(70, 70, 80));
  p.drawRoundedRect(QRectF(left, r.top() + h * 0.3, w, h * 0.45), 4, 4);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(left + w * 0.2, r.top() + h * 0.62, w * 0.6, h * 0.38));  // paper out
  p.setPen(QPen(QColor(90, 90, 140), 1));
  for (int i = 0; i < 2; ++i) {
    const double y = r.top() + h * (0.76 + 0.1 * i);
    p.drawLine(QPointF(left + w * 0.28, y), QPointF(left + w * 0.72, y));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 200, 80));
  p.drawEllipse(QRectF(left + w * 0.85, r.top() + h * 0.4, h * 0.08, h * 0.08));
}

// An open door with an arrow going out.
void drawExit(QPainter& p, const QRectF& r) {
  const double h = r.height(), w = h * 0.55;
  // The door takes the width w left of the centre, and the arrow starts just right of it.
  const double left = r.center().x() - w;
  p.setPen(QPen(QColor(60, 40, 20), 1));
  p.setBrush(QColor(110, 70, 30));
  p.drawRect(QRectF(left, r.top(), w, h));  // frame
  p.setBrush(QColor(40, 30, 20));
  p.drawRect(QRectF(left + w * 0.1, r.top() + h * 0.06, w * 0.8, h * 0.94));  // the dark opening
  p.setBrush(QColor(180, 120, 60));
  // The leaf's free edge runs lower than the hinge edge, so the door looks swung open.
  p.drawPolygon(QPolygonF({QPointF(left + w * 0.1, r.top() + h * 0.06), QPointF(left + w * 0.55, r.top() + h * 0.16),
                           QPointF(left + w * 0.55, r.bottom() + h * 0.02), QPointF(left + w * 0.1, r.bottom())}));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 40, 40));
  const double y = r.center().y(), x0 = left + w * 1.05, x1 = x0 + w * 0.9;
  // The shaft stops 0.2h short of the tip and the head starts 0.25h back, so they overlap with no
  // gap.
  p.drawRect(QRectF(x0, y - h * 0.08, x1 - x0 - h * 0.2, h * 0.16));
  p.drawPolygon(QPolygonF({QPointF(x1 - h * 0.25, y - h * 0.22), QPointF(x1, y), QPointF(x1 - h * 0.25, y + h * 0.22)}));
}

void drawArt(QPainter& p, Art art, const QRectF& r) {
  switch (art) {
    case Art::Truck: drawTruck(p, r); break;
    case Art::Report: drawReport(p, r); break;
    case Art::Index: drawIndex(p, r); break;
    case Art::Settings: drawGear(p, r); break;
    case Art::Printer: drawPrinter(p, r); break;
    case Art::Exit: drawExit(p, r); break;
  }
}

}  // namespace

// The count comes back through the parameter; the pointer is to a static table.
const PictureSpec* libraryPictures(int& count) {
  count = static_cast<int>(std::size(kPictures));
  return kPictures;
}

bool drawPicture(const PictureSpec& spec, const std::string& hostPath) {
  QImage img(spec.width, spec.height, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, spec.height);
  sky.setColorAt(0, QColor(200, 225, 255));
  sky.setColorAt(1, QColor(245, 245, 235));
  p.fillRect(img.rect(), sky);
  // Only heights under 100 use the tool-bar layout: art in the top 60%, caption below; larger
  // pictures put the caption on top.
  const bool small = spec.height < 100;
  const QRectF art = small ? QRectF(8, 4, spec.width - 16, spec.height * 0.6)
                           : QRectF(spec.width * 0.1, spec.height * 0.3, spec.width * 0.8, spec.height * 0.55);
  drawArt(p, spec.art, art);
  QFont font = p.font();
  // Large captions are an eighth of the height but at least 14 pixels: 400 gives 50 and 120 gives
  // 15.
  font.setPixelSize(small ? 13 : std::max(14, spec.height / 8));
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(20, 40, 90));
  const QRectF textBox = small ? QRectF(0, spec.height * 0.64, spec.width, spec.height * 0.36)
                               : QRectF(0, spec.height * 0.04, spec.width, spec.height * 0.24);
  p.drawText(textBox, Qt::AlignCenter, QString::fromUtf8(spec.caption));
  // Painting is ended before the save, so everything drawn is in the image.
  p.end();
  return img.save(QString::fromStdString(hostPath), "BMP");
}

}  // namespace wb::setup

#include "pictures.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace wb::setup {

namespace {
const PictureSpec kPictures[] = {
    {"Main.bmp", 600, 400, "Weighbridge"},
    {"welcome.bmp", 350, 200, "Welcome"},
    {"goodbye.bmp", 250, 120, "Goodbye"},
    {"Process.bmp", 100, 62, "Weigh"},
    {"Report.bmp", 100, 62, "Report"},
    {"Index.bmp", 100, 62, "Index"},
    {"Varia.bmp", 100, 62, "Settings"},
    {"Printer.bmp", 100, 62, "Printer"},
    {"Exit.bmp", 100, 62, "Exit"},
};

// A truck on a weighbridge deck, scaled to the picture.
void drawTruck(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 90, 90));
  p.drawRect(QRectF(r.left(), r.bottom() - r.height() * 0.08, r.width(), r.height() * 0.08));  // deck
  p.setBrush(QColor(230, 160, 30));
  p.drawRect(QRectF(r.left() + r.width() * 0.05, r.top() + r.height() * 0.25, r.width() * 0.6, r.height() * 0.5));
  p.setBrush(QColor(40, 110, 200));
  p.drawRect(QRectF(r.left() + r.width() * 0.67, r.top() + r.height() * 0.4, r.width() * 0.25, r.height() * 0.35));
  p.setBrush(QColor(30, 30, 30));
  const double wheel = r.height() * 0.18;
  for (double x : {0.15, 0.45, 0.78})
    p.drawEllipse(QRectF(r.left() + r.width() * x, r.bottom() - r.height() * 0.08 - wheel, wheel, wheel));
}
}  // namespace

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
  const bool small = spec.height < 100;
  const QRectF art = small ? QRectF(8, 4, spec.width - 16, spec.height * 0.6)
                           : QRectF(spec.width * 0.1, spec.height * 0.3, spec.width * 0.8, spec.height * 0.55);
  drawTruck(p, art);
  QFont font = p.font();
  font.setPixelSize(small ? 13 : std::max(14, spec.height / 8));
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(20, 40, 90));
  const QRectF textBox = small ? QRectF(0, spec.height * 0.64, spec.width, spec.height * 0.36)
                               : QRectF(0, spec.height * 0.04, spec.width, spec.height * 0.24);
  p.drawText(textBox, Qt::AlignCenter, QString::fromUtf8(spec.caption));
  p.end();
  return img.save(QString::fromStdString(hostPath), "BMP");
}

}  // namespace wb::setup

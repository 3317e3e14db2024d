#pragma once
// Dialog geometry. Screens give a dialog's extent in dialog pixels and the
// place and size of each control in control units of two dialog pixels (a
// button at row 225 lies 450 dialog pixels below the dialog's top). One
// DialogGeometry maps both onto Qt pixels with one scale factor.
//
// The factor is fixed: one dialog pixel is one device-independent Qt pixel
// (Qt itself scales for high-density screens), so every dialog keeps the
// proportions it was laid out with. The extent is taken as the dialog's
// inner area, so nothing laid out inside it is cut off by a title bar.
#include <QRect>
#include <QSize>

namespace wb::kit {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

class DialogGeometry {
 public:
  explicit DialogGeometry(double scale = 1.0) : scale_(scale > 0 ? scale : 1.0) {}
  double scale() const { return scale_; }

  // Dialog extent given as (top, left) to (bottom, right) in dialog pixels.
  PixelRect extent(int top, int left, int bottom, int right) const;
  // Dialog size given as width by height in dialog pixels.
  PixelRect size(int width, int height) const { return extent(0, 0, height, width); }
  // A control at (row, column) of width by height, all in control units.
  PixelRect control(double row, double column, double width, double height) const;

  static QRect toQRect(const PixelRect& r) { return QRect(r.x, r.y, r.width, r.height); }
  static QSize toQSize(const PixelRect& r) { return QSize(r.width, r.height); }

 private:
  int px(double dialogPixels) const;
  double scale_;
};

}  // namespace wb::kit

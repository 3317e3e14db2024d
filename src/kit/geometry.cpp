#include "kit/geometry.h"

#include <cmath>

namespace wb::kit {

int DialogGeometry::px(double dialogPixels) const { return static_cast<int>(std::lround(dialogPixels * scale_)); }

PixelRect DialogGeometry::extent(int top, int left, int bottom, int right) const {
  int w = right - left;
  int h = bottom - top;
  return {0, 0, px(w < 0 ? 0 : w), px(h < 0 ? 0 : h)};
}

PixelRect DialogGeometry::control(double row, double column, double width, double height) const {
  // Position and size are mapped from the edges so that adjacent controls
  // stay adjacent whatever the scale.
  int x = px(column * 2), y = px(row * 2);
  int r = px((column + width) * 2), b = px((row + height) * 2);
  return {x, y, r - x < 0 ? 0 : r - x, b - y < 0 ? 0 : b - y};
}

}  // namespace wb::kit

/*
 * Reads a metafile as bytes, up to a size cap, and converts it in memory to SVG. The converter is
 * chosen by the file's extension: EMF goes to libemf2svg, anything else to libwmf. drawMetafile
 * renders the SVG at its own default size at the painter's origin. Every step signals failure with
 * an empty result, which the next step checks.
 */
#include "kit/metafile.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

#include "kit/utf8.h"

namespace wb::kit {

namespace {

// Larger files are not pictures a ticket carries; they are refused rather
// than handed to the converters.
constexpr qint64 kMaxMetafileBytes = 32 * 1024 * 1024;

// Empty for a file that cannot be opened, is empty, or exceeds the cap. Callers treat empty as
// failure.
QByteArray readFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly) || f.size() <= 0 || f.size() > kMaxMetafileBytes) return {};
  return f.readAll();
}

// The library is set up with its SVG output device and told to ignore nonfatal errors.
QByteArray wmfToSvg(QByteArray data) {
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return {};
  }
  // libwmf measures the picture in points; a placeable metafile states its
  // own units per inch, which give back one SVG unit per picture unit.
  double unitsPerPoint = 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  // Only a file with the placeable header's signature carries units per inch, read little-endian
  // from bytes 14 and 15. With 144 units per inch, unitsPerPoint is 2, so a box 100 points wide
  // gives 200 SVG units.
  if (data.size() >= 22 && bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 && bytes[3] == 0x9A) {
    const int inch = bytes[14] | (bytes[15] << 8);
    if (inch > 0) unitsPerPoint = inch / 72.0;
  }
  QByteArray svg;
  wmfD_Rect box{};
  if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(data.data()), data.size()) == wmf_E_None &&
      wmf_scan(api, 0, &box) == wmf_E_None) {
    // The small subtraction stops rounding noise from adding a unit. For example, 200.0000001
    // becomes 200, not 201.
    const double width = std::ceil((box.BR.x - box.TL.x) * unitsPerPoint - 1e-6);
    const double height = std::ceil((box.BR.y - box.TL.y) * unitsPerPoint - 1e-6);
    // Boxes that are empty or absurdly large are not played.
    if (width >= 1 && height >= 1 && width < 1e6 && height < 1e6) {
      wmf_svg_t* device = WMF_SVG_GetData(api);
      device->out = wmf_stream_create(api, nullptr);  // in memory
      device->bbox = box;
      // The picture's own units: one SVG unit per metafile unit.
      device->width = static_cast<unsigned>(width);
      device->height = static_cast<unsigned>(height);
      device->Description = const_cast<char*>("metafile");
      if (device->out && wmf_play(api, 0, &box) == wmf_E_None) {
        char* text = nullptr;
        unsigned long length = 0;
        wmf_stream_destroy(api, device->out, &text, &length);
        device->out = nullptr;
        if (text && length > 0) svg = QByteArray(text, static_cast<qsizetype>(length));
      }
    }
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);  // frees everything the library allocated
  return svg;
}

// A zero image size keeps the picture's own size. The text is released with free on every path,
// which does nothing when it is null.
QByteArray emfToSvg(QByteArray data) {
  generatorOptions options{};
  options.nameSpace = const_cast<char*>("");
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  options.imgWidth = 0;  // the picture's own size
  options.imgHeight = 0;
  char* text = nullptr;
  size_t length = 0;
  const int ok = emf2svg(data.data(), static_cast<size_t>(data.size()), &text, &length, &options);
  QByteArray svg;
  if (ok && text && length > 0) svg = QByteArray(text, static_cast<qsizetype>(length));
  std::free(text);
  return svg;
}

}  // namespace

// The dot must come after the last separator, so "x.d/file" has no extension. "a/b.emf" compares
// as "EMF" and is true; a name without an extension is false and goes to libwmf.
bool isEnhancedMetafile(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return asciiUpper(path.substr(dot + 1)) == "EMF";
}

QByteArray metafileSvg(const std::string& path) {
  QByteArray data = readFile(path);
  if (data.isEmpty()) return {};
  return isEnhancedMetafile(path) ? emfToSvg(std::move(data)) : wmfToSvg(std::move(data));
}

// The target rectangle equals the default size, so one SVG unit is one painter unit.
bool drawMetafile(QPainter& painter, const std::string& path) {
  const QByteArray svg = metafileSvg(path);
  if (svg.isEmpty()) return false;
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return false;
  const QSize size = renderer.defaultSize();
  if (size.isEmpty()) return false;
  renderer.render(&painter, QRectF(0, 0, size.width(), size.height()));
  return true;
}

}  // namespace wb::kit

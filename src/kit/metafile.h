#pragma once
// Windows metafiles on the printed page. Qt reads neither kind, so a
// Windows metafile is turned into SVG by libwmf and an enhanced one by
// libemf2svg, both linked in; Qt SVG draws the result. Files are read as
// bytes: nothing in a path or a file reaches a shell or another program.
#include <QByteArray>
#include <string>

class QPainter;

namespace wb::kit {

// True for a file name whose extension is EMF, in any case.
bool isEnhancedMetafile(const std::string& path);

// The SVG of a metafile, one SVG unit per picture unit, the picture's
// top-left corner at the origin. Empty when the file cannot be read or
// converted.
QByteArray metafileSvg(const std::string& path);

// Draws a metafile with its top-left corner at the painter's origin, one
// picture unit per painter unit; false (nothing drawn) when it cannot.
bool drawMetafile(QPainter& painter, const std::string& path);

}  // namespace wb::kit

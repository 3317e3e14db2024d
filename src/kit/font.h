#pragma once
// Fonts given the Windows way, mapped onto QFont.
//
// A FontSpec keeps the face text exactly as stored in the settings; only the
// QFont made from it uses an installed face. Sizes are in pixels of the
// device the font is drawn on (screen pixels, or printer dots): a negative
// height asks for that character height (the em size), a positive one for
// that cell height (ascent plus descent), a width of 0 keeps the face's own
// proportions and any other width is the average character width.
#include <QFont>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wb::kit {

struct FontSpec {
  std::string face;
  int width = 0;
  int height = 0;
  int weight = 0;  // 0 default, 400 normal, 700 bold (Windows scale 1..1000)
  bool italic = false;
  bool underline = false;
};

struct FaceSubstitution {
  const char* windowsFace;
  const char* installedFace;
};
// Windows faces that Linux lacks and the Thai-capable faces that stand in for them.
const std::vector<FaceSubstitution>& faceSubstitutions();

// The face to ask Qt for: the face itself when installed (case ignored),
// else its substitute, else the first installed Thai fallback, else the
// face unchanged. installed(name) tells whether a family exists.
std::string resolveFace(std::string_view face, const std::function<bool(std::string_view)>& installed);
// The same against the families Qt knows.
std::string resolveInstalledFace(std::string_view face);

QFont makeQFont(const FontSpec& spec);

// The font a widget is given for `font`: a pixel height becomes the point
// size that makes the same height on the primary screen. Some of Qt's own
// widgets derive a font from the point size of the one they inherit (the page
// set-up's preview draws at a quarter of it), which a pixel-sized font gives
// as -1: a negative size and a warning. Fonts for printing stay in pixels.
QFont widgetFont(QFont font);

// Face of the kit's own default fonts (browse, message bar, preview...):
// the program's system font face, asked for every time a default font is made.
void setSystemFaceProvider(std::function<std::string()> provider);
std::string systemFace();
// A default font of the kit: the system face at the given character height.
QFont defaultFont(int characterHeightPx);

// The kit's default fonts of the widgets that make their own: the message
// bar, folder tabs, multi-line text, browses, alert boxes, progress windows
// and the print preview. Each is made with defaultFont (so the system face is
// asked of the provider for each) at the kit's own height, and becomes the
// application's font of its widget class. Setting the application's general
// font drops them, so this follows every such change.
struct KitFont {
  const char* widgetClass;
  int characterHeightPx;
};
const std::vector<KitFont>& kitDefaultFonts();
void installKitDefaultFonts();

}  // namespace wb::kit

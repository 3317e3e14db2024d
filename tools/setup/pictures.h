#pragma once
// The library pictures of a new installation, drawn here: the main picture,
// the welcome and goodbye pictures (a truck on the weighbridge) and the six
// tool-bar images, each showing its own function: a truck to weigh, a report
// sheet, an index being rebuilt, a gear for the settings, a printer and a
// door to leave.
#include <string>

namespace wb::setup {

// What a picture shows above its caption.
enum class Art { Truck, Report, Index, Settings, Printer, Exit };

struct PictureSpec {
  const char* file;  // below the library folder
  int width, height;
  const char* caption;
  Art art = Art::Truck;
};

// Draws one picture and saves it as a BMP file; false when it cannot be written.
bool drawPicture(const PictureSpec& spec, const std::string& hostPath);

const PictureSpec* libraryPictures(int& count);

}  // namespace wb::setup

#pragma once
// The library pictures of a new installation, drawn here: the main picture,
// the welcome and goodbye pictures and the six tool-bar images.
#include <string>

namespace wb::setup {

struct PictureSpec {
  const char* file;  // below the library folder
  int width, height;
  const char* caption;
};

// Draws one picture and saves it as a BMP file; false when it cannot be written.
bool drawPicture(const PictureSpec& spec, const std::string& hostPath);

const PictureSpec* libraryPictures(int& count);

}  // namespace wb::setup

#pragma once
// Raw print jobs: a file handed to a print queue unchanged, for data made
// for one printer (control codes, a printer's own language).
#include <string>

namespace wb::kit {

// Sends the file to the queue as a raw job of its own, titled `title`. The
// job id, or 0 when the queue refuses it or the file cannot be read.
int printRawFile(const std::string& queue, const std::string& path, const std::string& title);

}  // namespace wb::kit

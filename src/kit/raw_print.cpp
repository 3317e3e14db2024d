/*
 * Hands a file to a CUPS queue as one job with the raw option set, so the printer gets the file's
 * bytes unfiltered.
 */
#include "kit/raw_print.h"

#include <cups/cups.h>

#include <filesystem>

namespace wb::kit {

int printRawFile(const std::string& queue, const std::string& path, const std::string& title) {
  std::error_code ec;
  if (queue.empty() || !std::filesystem::is_regular_file(path, ec)) return 0;
  cups_option_t* options = nullptr;
  int count = cupsAddOption("raw", "true", 0, &options);
  const int job = cupsPrintFile(queue.c_str(), path.c_str(), title.c_str(), count, options);
  cupsFreeOptions(count, options);
  // Any non-positive job id is reported as 0.
  return job > 0 ? job : 0;
}

}  // namespace wb::kit

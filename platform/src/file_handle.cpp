/*
 * Opens, writes and closes stdio files, with earlier write errors still reported at the close.
 */
#include "vp/platform/file_handle.h"

namespace vp {

FilePtr OpenFile(const std::string& path, const char* mode) { return FilePtr(std::fopen(path.c_str(), mode)); }

bool WriteText(std::FILE* file, std::string_view text) {
  if (text.empty()) return true;
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

bool CloseFile(FilePtr& file) {
  if (!file) return true;
  std::FILE* raw = file.release();
  // Read before fclose, after which the stream no longer exists.
  const bool had_error = std::ferror(raw) != 0;
  return std::fclose(raw) == 0 && !had_error;
}

}  // namespace vp

#pragma once
// Owned C stdio streams.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vp {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Closed on destruction; errors of that close are ignored, so a stream that
// was written must be finished with CloseFile.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen; an empty pointer when the file cannot be opened. Mode as for fopen;
// text files are opened in binary mode so that "\n" is written as is.
FilePtr OpenFile(const std::string& path, const char* mode);

// Writes all of text. False on a write error.
bool WriteText(std::FILE* file, std::string_view text);

// Closes the stream and reports whether everything written reached the file.
// The pointer is empty afterwards. An empty pointer gives true.
bool CloseFile(FilePtr& file);

}  // namespace vp

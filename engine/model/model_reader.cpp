/*
 * Takes the numbers from a model file's second line through one LineReader and a scan over runs of
 * spaces.
 */
#include "model_reader.h"

#include <string_view>

#include "vp/platform/file_handle.h"
#include "line_reader.h"
#include "number_text.h"

namespace vp {

std::optional<std::vector<double>> ReadVariances(const std::string& path) {
  FilePtr file = OpenFile(path, "rb");
  if (!file) return std::nullopt;
  LineReader reader(file.get());
  std::string_view line;
  if (!reader.Next(line) || !reader.Next(line)) return std::nullopt;

  std::vector<double> variances;
  bool first_token = true;
  std::size_t i = 0;
  // For "covar 6.0 5.0 " the word only clears first_token, 6.0 and 5.0 are stored, and the
  // trailing space leads to the break.
  for (;;) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) break;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ') ++end;
    if (!first_token) variances.push_back(ParseAtof(line.substr(i, end - i)));
    first_token = false;
    i = end;
  }
  return variances;
}

}  // namespace vp

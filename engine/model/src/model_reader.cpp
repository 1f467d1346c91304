/*
 * Reads the variances of a model file's first block, taken from its second line; later lines are
 * ignored. An unopenable file or a missing second line gives no result.
 */
#include "vp/model/model_reader.h"

#include <string_view>

#include "vp/platform/file_handle.h"
#include "vp/model/line_reader.h"
#include "vp/model/number_text.h"
#include "vp/model/token_splitter.h"

namespace vp {

std::optional<std::vector<double>> ReadVariances(const std::string& path) {
  FilePtr file = OpenFile(path, "rb");
  if (!file) return std::nullopt;
  LineReader reader(file.get());
  std::string_view line;
  // The first call skips the mean line.
  if (!reader.Next(line) || !reader.Next(line)) return std::nullopt;

  std::vector<double> variances;
  SpaceTokens tokens(line);
  std::string_view token;
  // The first token is the word "covar".
  if (tokens.Next(token)) {
    while (tokens.Next(token)) variances.push_back(ParseAtof(token));
  }
  return variances;
}

}  // namespace vp

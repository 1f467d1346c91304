#pragma once
// Reading a model file back: only the variance ("covar") line of its first
// block is ever used.

#include <optional>
#include <string>
#include <vector>

namespace vp {

// The numbers of the second line of the model file at path, split at runs of
// spaces, with the first token (the word "covar") dropped and every further
// token read by the C atof rules (a token that is no number gives 0). The
// first line is skipped whatever it holds.
//
// nullopt when the file cannot be opened or read or has no second line. A
// second line without numbers gives an empty vector; callers that need a
// number of components check the size (VarianceSimilarity does).
std::optional<std::vector<double>> ReadVariances(const std::string& path);

}  // namespace vp

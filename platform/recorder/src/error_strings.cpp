/*
 * Turns a result code into a sentence by searching a small table. A code without a row gets a text
 * that carries its number, so a new RecorderCode needs a row of its own.
 */
#include <iterator>

#include "vp/recorder/command_recorder.h"

namespace vp::recorder {
namespace {

struct CodeText {
  RecorderCode code;
  const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {RecorderCode::kOk, "The command completed successfully."},
    {RecorderCode::kAliasInUse, "The alias is already open in this process."},
    {RecorderCode::kUnknownAlias, "No device is open under this alias."},
    {RecorderCode::kNoCaptureDevice, "The audio capture device cannot be opened or set up."},
    {RecorderCode::kNothingRecorded, "Nothing has been recorded to save."},
    {RecorderCode::kCannotWrite, "The file cannot be written; it was left as it was."},
    {RecorderCode::kBadCommand, "The command is not understood or has an unsupported value."},
};

}  // namespace

std::string ErrorString(std::uint32_t code) {
  for (const CodeText& entry : kCodeTexts) {
    // Compared as numbers, since the caller may pass a value that no enumerator has.
    if (static_cast<std::uint32_t>(entry.code) == code) return entry.text;
  }
  return "Unknown recorder error " + std::to_string(code) + ".";
}

}  // namespace vp::recorder

// Writes one speech recording as the benchmark programs make them (16-bit
// mono 22050 Hz, from the Asterisk prompts; bench_recordings.h):
//
//   make_speech_recording OUT.wav SECONDS [SKIP_SECONDS]
//
// bench/vox-instructions.sh uses it to give vox the recordings the benchmark
// programs time. Exit 0 when written, 1 when it could not be, 2 on bad arguments.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_recordings.h"

namespace {

// A whole number from min to 3600, or -1.
int Seconds(const char* text, int min) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < min || value > 3600) return -1;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_speech_recording OUT.wav SECONDS [SKIP_SECONDS]\n");
    return 2;
  }
  const int seconds = Seconds(argv[2], 1);
  const int skip = argc == 4 ? Seconds(argv[3], 0) : 0;
  if (seconds < 0 || skip < 0) {
    std::fprintf(stderr, "make_speech_recording: SECONDS is 1 to 3600, SKIP_SECONDS 0 to 3600\n");
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  std::error_code ec;
  const std::filesystem::path scratch = out.parent_path();
  if (!std::filesystem::is_directory(scratch, ec)) {
    std::fprintf(stderr, "make_speech_recording: no folder %s\n", scratch.c_str());
    return 1;
  }
  if (!vp::bench::MakeSpeechRecording(out, scratch, seconds, skip)) {
    std::fprintf(stderr, "make_speech_recording: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

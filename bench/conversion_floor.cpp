// The conversion floor once, for an instruction count: the engine's reader
// opens a fresh copy of the recording (reads it with libsndfile, converts it
// to the engine's rate and writes it back), as TimeConversionFloor times it.
//
//   conversion_floor RECORDING.wav
//
// The copy is made in a temporary folder before the floor runs, and removed
// after. Under callgrind, --toggle-collect=vp_bench_conversion_floor counts
// the floor alone; without it the count is the whole process.
// Exit 0 when the reader converted the copy, 1 otherwise.

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_recordings.h"
#include "vp/frontend/WaveReader.h"

// The floor itself, under a plain name callgrind can be told to count alone.
extern "C" __attribute__((noinline)) bool vp_bench_conversion_floor(const char* copy) {
  WaveReader reader;
  const bool converted = reader.Open(copy);
  reader.Close();
  return converted;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: conversion_floor RECORDING.wav\n");
    return 2;
  }
  vp::bench::ScratchFolder scratch("vp-conversion-floor-");
  if (scratch.path().empty()) {
    std::fprintf(stderr, "conversion_floor: cannot make a temporary folder\n");
    return 1;
  }
  const std::filesystem::path copy = scratch.path() / "copy.wav";
  if (!vp::bench::FreshCopy(argv[1], copy)) {
    std::fprintf(stderr, "conversion_floor: cannot copy %s\n", argv[1]);
    return 1;
  }
  if (!vp_bench_conversion_floor(copy.c_str())) {
    std::fprintf(stderr, "conversion_floor: the reader cannot convert %s\n", argv[1]);
    return 1;
  }
  return 0;
}

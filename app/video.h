// Video export: every tick's display lists drawn by the beam renderer off-screen, one frame per
// tick at 60 frames per second, with the machine's sound, encoded through FFmpeg's libraries:
// H.264 and AAC in MP4, or VP9 and Opus when the file name ends in ".webm".
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "avg/avg.h"

namespace app {

// Seconds spent in each step: drawing, reading back and waiting for the encoder on the caller's
// thread; the conversion to YUV and the encoding on the encoder's.
struct videoTimes {
  double render = 0, read = 0, wait = 0, convert = 0, encode = 0;
  // With ProfilePasses: the renderer's passes within render, in seconds.
  double decay = 0, strokes = 0, bloom = 0, compose = 0;
};

class videoExport {
 public:
  videoExport();
  ~videoExport();
  videoExport(const videoExport&) = delete;
  videoExport& operator=(const videoExport&) = delete;

  // Makes the off-screen renderer and opens the file. totalTicks (0: unknown) sizes the progress
  // bar, which goes to standard error when it is a terminal. Returns an error text.
  std::string Open(const std::string& path, int width, int height, uint64_t totalTicks);
  bool IsOpen() const;
  // A display list delivered during the current tick (copied; drawn when the tick ends).
  void List(std::span<const avg::Point> points);
  // Ends a tick: its picture (the last picture again when no list came) and its sound.
  std::string Tick(std::span<const float> samples);
  // Encodes what is still held back and writes the file's end. Returns an error text.
  std::string Finish();

  uint64_t Frames() const;
  const videoTimes& Times() const;
  // After Open: the renderer times each of its passes (waiting for the GPU after each, which
  // slows it down a little) into Times (benchmarks).
  void ProfilePasses(bool on);

 private:
  struct impl;
  std::unique_ptr<impl> p;
};

}  // namespace app

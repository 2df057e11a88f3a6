// The player's own artwork around the picture: a PNG and a small JSON file in the artwork folder
// of the configuration folder, the JSON naming the image and the rectangle of it where the
// picture sits:
//
//   { "image": "bezel.png", "picture": { "x": 200, "y": 90, "width": 880, "height": 660 } }
//
// The rectangle is in the image's pixels. The image is drawn over the picture, so the picture
// shows where it is transparent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct picRect;

struct artwork {
  int width = 0, height = 0;       // the image's size in pixels
  std::vector<uint8_t> rgba;       // premultiplied RGBA, top row first
  int x = 0, y = 0, w = 0, h = 0;  // where the picture sits, in the image's pixels
};

// The image is at most this many pixels wide and high.
inline constexpr int kMaxArtworkSize = 8192;

struct artworkResult {
  std::optional<artwork> art;
  std::string error;  // why there is none, for a message: "no artwork.json", ...
};

// Reads <folder>/artwork.json and the image it names beside it.
artworkResult loadArtwork(const std::string& folder);

// The artwork fitted into a W x H screen (its aspect kept, centred), and the 4:3 picture
// centred in the artwork's rectangle.
struct artworkLayout {
  double ax = 0, ay = 0, scale = 0;    // the image's top left corner on the screen and its scale
  int pw = 0, ph = 0, px = 0, py = 0;  // the picture
};
artworkLayout layoutArtwork(const artwork& a, int W, int H);

// <config>/dravonek/artwork, or "" when the configuration folder is unknown.
std::string artworkFolder();

}  // namespace app

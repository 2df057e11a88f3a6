/*
 * Loads a bezel image with its picture rectangle from a folder, and works out where both land on a
 * screen. loadArtwork checks the JSON before it opens the image, then decodes the PNG into
 * premultiplied RGBA; each failure returns early with error set and art empty. layoutArtwork is
 * plain arithmetic on the result and divides by the image's width and height, so both must be
 * above zero, as loadArtwork ensures.
 */
#include "artwork.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host_files.h"

namespace app {

namespace {

constexpr size_t kMaxJSON = 1 << 16;
constexpr size_t kMaxPNG = size_t{256} << 20;

// A missing key, a non-integer, a negative number and one above kMaxArtworkSize all give nullopt,
// so the int conversion at the end cannot overflow.
std::optional<int> intOf(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  const int64_t v = it->get<int64_t>();
  if (v < 0 || v > kMaxArtworkSize) return std::nullopt;
  return int(v);
}

}  // namespace

artworkResult loadArtwork(const std::string& folder) {
  artworkResult r;
  if (folder.empty()) {
    r.error = "no configuration folder";
    return r;
  }
  const std::filesystem::path dir(folder);
  const auto text = readRegularFile((dir / "artwork.json").string(), kMaxJSON);
  if (!text) {
    r.error = "no artwork.json";
    return r;
  }
  // The final false turns parse exceptions off: bad text comes back as a discarded value, tested
  // next.
  const nlohmann::json doc = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    r.error = "artwork.json is not JSON";
    return r;
  }
  auto image = doc.find("image");
  auto picture = doc.find("picture");
  if (image == doc.end() || !image->is_string() || picture == doc.end() || !picture->is_object()) {
    r.error = "artwork.json needs image and picture";
    return r;
  }
  const auto x = intOf(*picture, "x"), y = intOf(*picture, "y");
  const auto w = intOf(*picture, "width"), h = intOf(*picture, "height");
  if (!x || !y || !w || !h || *w == 0 || *h == 0) {
    r.error = "picture needs x, y, width and height";
    return r;
  }
  // The image's name is a file beside the JSON, not a path elsewhere.
  const std::string name = image->get<std::string>();
  // filename() equals the whole name only when there is no directory part: "sub/a.png" yields
  // "a.png" and is refused.
  if (name.empty() || std::filesystem::path(name).filename().string() != name) {
    r.error = "image must be a file name in the artwork folder";
    return r;
  }
  const auto bytes = readRegularFile((dir / name).string(), kMaxPNG);
  if (!bytes) {
    r.error = "cannot read " + name;
    return r;
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes->data(), bytes->size())) {
    r.error = name + " is not a PNG";
    return r;
  }
  // Only the header has been read here, so this bounds the pixel buffer before it is allocated:
  // 8192 x 8192 x 4 bytes at most.
  if (img.width == 0 || img.height == 0 || img.width > kMaxArtworkSize ||
      img.height > kMaxArtworkSize) {
    png_image_free(&img);
    r.error = name + " is too large";
    return r;
  }
  artwork a;
  a.width = int(img.width), a.height = int(img.height);
  img.format = PNG_FORMAT_RGBA;
  a.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, a.rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    r.error = name + " is damaged";
    return r;
  }
  if (int64_t{*x} + *w > a.width || int64_t{*y} + *h > a.height) {
    r.error = "picture lies outside " + name;
    return r;
  }
  // The renderer's images hold premultiplied colour.
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    const uint32_t alpha = a.rgba[i + 3];
    // Adding 127 rounds to nearest: 255 at alpha 128 gives 32767 / 255 = 128.
    for (size_t c = 0; c < 3; c++) a.rgba[i + c] = uint8_t((a.rgba[i + c] * alpha + 127) / 255);
  }
  a.x = *x, a.y = *y, a.w = *w, a.h = *h;
  r.art = std::move(a);
  return r;
}

artworkLayout layoutArtwork(const artwork& a, int W, int H) {
  artworkLayout l;
  l.scale = std::min(double(W) / a.width, double(H) / a.height);
  l.ax = (W - a.width * l.scale) / 2;
  l.ay = (H - a.height * l.scale) / 2;
  const double rx = l.ax + a.x * l.scale, ry = l.ay + a.y * l.scale;
  const double rw = a.w * l.scale, rh = a.h * l.scale;
  // A rectangle of 4:3 or taller is limited by its width, a wider one by its height: 800 x 900
  // gives an 800 x 600 picture 150 down, 1000 x 600 gives 800 x 600 set 100 in.
  if (rh >= rw * 3 / 4) {
    l.pw = int(rw), l.ph = int(rw * 3 / 4);
  } else {
    l.ph = int(rh), l.pw = int(rh * 4 / 3);
  }
  l.px = int(std::lround(rx + (rw - l.pw) / 2));
  l.py = int(std::lround(ry + (rh - l.ph) / 2));
  return l;
}

std::string artworkFolder() {
  const std::string c = configFolder();
  if (c.empty()) return {};
  return (std::filesystem::path(c) / "dravonek" / "artwork").string();
}

}  // namespace app

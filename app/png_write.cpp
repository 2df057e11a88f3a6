/*
 * Streams the picture to disk through libpng one row at a time, dropping alpha.
 */
#include "png_write.h"

#include <png.h>

#include <cstdio>

namespace app {

bool writePNG(const std::string& path, int w, int h, const std::vector<uint16_t>& rgba16) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors from the calls below by jumping back here, so they share this cleanup.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; y++) {
    // Unchecked: rgba16 must hold at least w * h * 4 values.
    const uint16_t* src = rgba16.data() + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; x++) {
      for (int c = 0; c < 3; c++) {
        // Rounds to nearest: 32768 gives (8355840 + 32767) / 65535 = 128.
        row[x * 3 + c] = static_cast<png_byte>((uint32_t(src[x * 4 + c]) * 255 + 32767) / 65535);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may be written only at close, so its failure counts too.
  return std::fclose(f) == 0;
}

}  // namespace app

// Internal: the GL objects shared by every image and program of one context.
#pragma once

#include <memory>
#include <string>

namespace platform {
class Image;
class Shader;
}  // namespace platform

namespace platform::detail {

// Makes the GL objects for the context current on this thread; on failure returns the error.
std::string InstallDevice();
// Deletes them while the context is still current.
void RemoveDevice();
bool DeviceInstalled();

// The debug font atlas and the plain texture program, made on first use.
const Image& FontAtlas();
const Shader& ImageProgram();
// Builds the atlas (debugtext.cpp).
std::unique_ptr<Image> MakeFontAtlas();
// The debug font's pixel (x 0..4, y 0..6) of a printable character.
bool GlyphPixel(char c, int x, int y);

}  // namespace platform::detail

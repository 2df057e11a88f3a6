// GPU images and fragment programs over OpenGL 3.3 core.
//
// Coordinates are pixels with the origin at an image's top left corner; a pixel's centre is at
// +0.5. Off-screen images are 16-bit normalised RGBA (GL_RGBA16) holding premultiplied colour:
// they clamp to 0..1 like 8-bit targets but keep dim, slowly decaying light free of banding.
//
// All calls need a current GL context: the game loop's window (RunGame) or an OffscreenContext.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A 2-D affine transform: x' = a*x + b*y + tx, y' = c*x + d*y + ty.
struct GeoM {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  void Translate(double x, double y) { tx += x, ty += y; }
  // Scales after the transform so far.
  void Scale(double sx, double sy) {
    a *= sx, b *= sx, tx *= sx;
    c *= sy, d *= sy, ty *= sy;
  }
  // Rotates by theta radians (clockwise on screen, as y points down) after the transform so far.
  void Rotate(double theta);
  // Applies m after this transform.
  void Concat(const GeoM& m);
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = a * x + b * y + tx, oy = c * x + d * y + ty;
  }
};

enum class Filter : uint8_t { Nearest, Linear };

// SourceOver (premultiplied, the default) replaces the pixels of a cleared target; Additive sums
// colour and alpha (factors one, one); Copy writes the source without blending.
enum class Blend : uint8_t { SourceOver, Additive, Copy };

// A vertex of a triangle draw: its position in the target, a position in the source images (in
// the first source's pixels), a colour and four custom values for the fragment program.
struct Vertex {
  float DstX = 0, DstY = 0;
  float SrcX = 0, SrcY = 0;
  float ColorR = 1, ColorG = 1, ColorB = 1, ColorA = 1;
  float Custom0 = 0, Custom1 = 0, Custom2 = 0, Custom3 = 0;
};

// A named single-precision uniform of one to four components.
struct Uniform {
  const char* name = nullptr;
  float v[4] = {0, 0, 0, 0};
  int n = 1;
};
inline Uniform U1(const char* name, float x) {
  return Uniform{name, {x, 0, 0, 0}, 1};
}
inline Uniform U2(const char* name, float x, float y) {
  return Uniform{name, {x, y, 0, 0}, 2};
}

class Image;

// A fragment program. The source is GLSL 3.30 without a #version line; the layer puts in front:
//   in vec2 dstPos;   // target pixel of this fragment (centre at +0.5), top-left origin
//   in vec2 srcPos;   // position in the first source image's pixels
//   in vec4 color;    // the vertex colour
//   in vec4 custom;   // the vertex's four custom values
//   out vec4 fragColor;
//   vec4 image0At(vec2 p), image1At(vec2 p);  // the texel containing p; 0 outside the image
//   vec2 image0Size, image1Size;              // source sizes in pixels
// and compiler messages count lines from the first line of the given source.
class Shader {
 public:
  struct Result {
    std::unique_ptr<Shader> shader;
    std::string error;  // the compiler's or linker's log when shader is null
  };
  static Result Compile(std::string_view source);
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

 private:
  friend class Image;
  friend struct ShaderAccess;
  Shader() = default;
  int Location(const char* name) const;
  unsigned program = 0;
  std::vector<std::pair<std::string, int>> uniforms;  // active uniforms and their locations
};

struct DrawImageOptions {
  GeoM geom;
  Filter filter = Filter::Nearest;
  Blend blend = Blend::SourceOver;
  float colorScale[4] = {1, 1, 1, 1};
};

struct DrawShaderOptions {
  GeoM geom;  // rectangle draws: where the rectangle goes (triangle draws ignore it)
  const Image* images[2] = {nullptr, nullptr};
  std::span<const Uniform> uniforms;
  Blend blend = Blend::SourceOver;
  // How texture(image0/image1, ...) samples the sources; image0At/image1At always read texels.
  Filter filter = Filter::Nearest;
};

// An image: a texture with a framebuffer, or the window's screen.
class Image {
 public:
  // A new cleared off-screen image; sizes are clamped to 1..MaxImageSize().
  static std::unique_ptr<Image> New(int width, int height);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int Width() const { return w; }
  int Height() const { return h; }

  // Releases the GPU memory now; the image is then 0 x 0 and every call on it does nothing.
  void Release();
  // Sets every pixel to transparent black.
  void Clear();
  // Sets every pixel to the premultiplied colour.
  void Fill(float r, float g, float b, float a);
  // Replaces the pixels with w*h premultiplied RGBA bytes, top row first.
  void WritePixels(std::span<const uint8_t> rgba);
  // Reads the pixels back as 16-bit RGBA, top row first (tests, screenshots).
  void ReadPixels(std::vector<uint16_t>& rgba) const;

  // Draws src transformed by the options' GeoM. Sampling outside src repeats its edge texels.
  void DrawImage(const Image& src, const DrawImageOptions& op);
  // Runs the program over the rectangle (0, 0)-(width, height) moved by op.geom; srcPos runs over
  // the same rectangle untransformed.
  void DrawRectShader(int width, int height, const Shader& s, const DrawShaderOptions& op);
  // Runs the program over indexed triangles.
  void DrawTrianglesShader(std::span<const Vertex> vertices, std::span<const uint16_t> indices,
                           const Shader& s, const DrawShaderOptions& op);

  // The window's framebuffer as an image (used by the game loop).
  static std::unique_ptr<Image> Screen(int width, int height);

 private:
  Image() = default;
  void Bind() const;
  unsigned tex = 0, fbo = 0;
  int w = 0, h = 0;
  bool screen = false;
};

// The largest image side the GPU takes (GL_MAX_TEXTURE_SIZE).
int MaxImageSize();

// Waits until the GPU has carried out every draw so far (for timing).
void WaitIdle();
// Hands the draws so far to the GPU without waiting for them: a software rasteriser starts on
// them while the next ones are prepared.
void Flush();

// Prints ASCII text in white with a small built-in bitmap font; the top left corner of the first
// character goes at (x, y). '\n' starts a new line; other characters outside ' '..'~' print as '?'.
void DebugPrintAt(Image& dst, std::string_view text, int x, int y);
inline constexpr int kDebugCharWidth = 12;   // pixels per character
inline constexpr int kDebugLineHeight = 16;  // pixels per line

// An OpenGL 3.3 core context with no window or display (EGL on Mesa's surfaceless platform), for
// tests and tools. It is current on the creating thread for its lifetime.
class OffscreenContext {
 public:
  struct Result {
    std::unique_ptr<OffscreenContext> context;
    std::string error;
  };
  static Result Create();
  ~OffscreenContext();
  std::string Renderer() const;  // GL_RENDERER

 private:
  OffscreenContext() = default;
  void* display = nullptr;
  void* context = nullptr;
};

}  // namespace platform

/*
 * Draws textured quads and indexed triangles with OpenGL into off-screen textures or the window's
 * framebuffer. InstallDevice must run first on a current context: it fills the one shared Device
 * with the vertex array, buffers, vertex shader and built-in program that the draws use.
 * Shader::Compile links a fragment program against that vertex shader and caches its uniform
 * locations. The Image draw methods check their arguments and meet in DrawIndexed, which sets
 * target, textures, uniforms and blending anew before uploading the geometry. Once RemoveDevice
 * has run, destructors of leftover images and shaders make no GL calls.
 */
#include "platform/image.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/gl_device.h"

namespace platform {
namespace {

// In a 640 x 480 target, aDst (320, 0) gives ndc (0, -1). DrawIndexed passes uFlipY as 1 for
// off-screen images, so that point lands in texture row 0, and as -1 for the window, where it
// lands on the top edge. The attribute locations must match those set up in InstallDevice.
constexpr const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aDst;
layout(location = 1) in vec2 aSrc;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aCustom;
uniform vec2 uTargetSize;
uniform float uFlipY;
out vec2 dstPos;
out vec2 srcPos;
out vec4 color;
out vec4 custom;
void main() {
  dstPos = aDst;
  srcPos = aSrc;
  color = aColor;
  custom = aCustom;
  vec2 ndc = aDst / uTargetSize * 2.0 - 1.0;
  // Image rows are stored top row first; only the window's framebuffer has its first row at the
  // bottom, so this is the one place where y turns over.
  gl_Position = vec4(ndc.x, ndc.y * uFlipY, 0.0, 1.0);
}
)";

// The helpers floor before converting because ivec2 truncates towards zero: p.x = -0.5 would
// otherwise become texel 0 instead of -1, which is outside. The bounds test is needed since
// texelFetch gives undefined results out of range.
constexpr const char* kFragmentPrelude = R"(#version 330 core
in vec2 dstPos;
in vec2 srcPos;
in vec4 color;
in vec4 custom;
out vec4 fragColor;
uniform sampler2D image0;
uniform sampler2D image1;
uniform vec2 image0Size;
uniform vec2 image1Size;
vec4 image0At(vec2 p) {
  ivec2 i = ivec2(floor(p));
  if (any(lessThan(i, ivec2(0))) || any(greaterThanEqual(i, textureSize(image0, 0)))) return vec4(0.0);
  return texelFetch(image0, i, 0);
}
vec4 image1At(vec2 p) {
  ivec2 i = ivec2(floor(p));
  if (any(lessThan(i, ivec2(0))) || any(greaterThanEqual(i, textureSize(image1, 0)))) return vec4(0.0);
  return texelFetch(image1, i, 0);
}
#line 1
)";

// srcPos is in pixels while texture() wants 0..1, so x = 32 in a 64 pixel wide source samples at
// 0.5. The texels are premultiplied, so fading to half takes 0.5 in all four components of color,
// not just alpha.
constexpr const char* kImageProgramSource = R"(
void main() {
  fragColor = texture(image0, srcPos / image0Size) * color;
}
)";

struct Device {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLuint vertexShader = 0;
  GLuint zeroTexture = 0;  // bound for absent source images: reads as transparent black
  std::unique_ptr<Shader> imageProgram;
  std::unique_ptr<Image> font;
  // Allocated sizes of the two buffers, not the bytes last used; Upload grows them.
  size_t vboBytes = 0, iboBytes = 0;
  // Scratch corners for the rectangle draws, kept here so that its storage is reused from draw to
  // draw.
  std::vector<Vertex> quad;
};

// Null except between InstallDevice and RemoveDevice. Destructors test it before they delete GL
// objects.
Device* device = nullptr;

std::string ShaderLog(GLuint s) {
  GLint n = 0;
  glGetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
  // The reported length counts the terminating NUL and is 0 when there is no log. At least one
  // zero byte is kept so that strlen below finds an end, and the resize then drops the padding.
  std::string log(std::max(n, 1), '\0');
  glGetShaderInfoLog(s, n, nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

std::string ProgramLog(GLuint p) {
  GLint n = 0;
  glGetProgramiv(p, GL_INFO_LOG_LENGTH, &n);
  std::string log(std::max(n, 1), '\0');
  glGetProgramInfoLog(p, n, nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

// Leaves tex bound to the active texture unit; DrawIndexed relies on this to bind its sources.
void SetFilter(GLuint tex, Filter f) {
  GLint mode = f == Filter::Linear ? GL_LINEAR : GL_NEAREST;
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
}

void SetBlend(Blend b) {
  switch (b) {
    case Blend::SourceOver:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      // Premultiplied source-over: result = src + dst * (1 - src alpha). A half-covered white
      // pixel (0.5, 0.5, 0.5, 0.5) over opaque white gives 0.5 + 1 * 0.5 = 1.
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::Additive:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE, GL_ONE);
      break;
    case Blend::Copy: glDisable(GL_BLEND); break;
  }
}

}  // namespace

void GeoM::Rotate(double theta) {
  double s = std::sin(theta), co = std::cos(theta);
  // At theta = pi/2, s is 1 and co is 0, so the point (1, 0) goes to (0, 1): from right to down.
  GeoM r{co, -s, s, co, 0, 0};
  Concat(r);
}

void GeoM::Concat(const GeoM& m) {
  // Built in a separate value because each product needs the old fields, and m may be this same
  // object.
  GeoM o;
  o.a = m.a * a + m.b * c;
  o.b = m.a * b + m.b * d;
  o.c = m.c * a + m.d * c;
  o.d = m.c * b + m.d * d;
  // The old offset passes through m as well: with tx = 10, ty = 0, m.a = 2 and m.tx = 3 the new tx
  // is 23.
  o.tx = m.a * tx + m.b * ty + m.tx;
  o.ty = m.c * tx + m.d * ty + m.ty;
  *this = o;
}

// ---- device ----

namespace detail {

std::string InstallDevice() {
  if (device) return "a GL device is already installed";
  auto* d = new Device;
  glGenVertexArrays(1, &d->vao);
  glBindVertexArray(d->vao);
  glGenBuffers(1, &d->vbo);
  glGenBuffers(1, &d->ibo);
  glBindBuffer(GL_ARRAY_BUFFER, d->vbo);
  // The vertex array records this index buffer binding, and each glVertexAttribPointer below
  // records the vertex buffer bound at that moment. Both buffers must therefore be bound before
  // the attributes are described, with the vertex array already bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->ibo);
  const GLsizei stride = sizeof(Vertex);
  glEnableVertexAttribArray(0);
  // Each attribute reads consecutive floats from the named field on, so DstX also covers DstY and
  // ColorR covers the four colour fields. Reordering Vertex would break this.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(Vertex, DstX));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(Vertex, SrcX));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(Vertex, ColorR));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(Vertex, Custom0));

  d->vertexShader = glCreateShader(GL_VERTEX_SHADER);
  glShaderSource(d->vertexShader, 1, &kVertexSource, nullptr);
  glCompileShader(d->vertexShader);
  GLint ok = 0;
  glGetShaderiv(d->vertexShader, GL_COMPILE_STATUS, &ok);
  // device is not set yet, so RemoveDevice would do nothing here and the objects are deleted by
  // hand.
  if (!ok) {
    std::string err = "vertex program: " + ShaderLog(d->vertexShader);
    glDeleteShader(d->vertexShader);
    glDeleteBuffers(1, &d->vbo);
    glDeleteBuffers(1, &d->ibo);
    glDeleteVertexArrays(1, &d->vao);
    delete d;
    return err;
  }

  glGenTextures(1, &d->zeroTexture);
  glBindTexture(GL_TEXTURE_2D, d->zeroTexture);
  const uint16_t zero[4] = {0, 0, 0, 0};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, 1, 1, 0, GL_RGBA, GL_UNSIGNED_SHORT, zero);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  SetFilter(d->zeroTexture, Filter::Nearest);

  // Fixed state: no culling, depth, scissor, dithering or sRGB conversion anywhere.
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  // An enabled scissor test would also clip the glClear in Image::Fill.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DITHER);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);

  // Must come before Shader::Compile, which reads device for the shared vertex shader. From here
  // on RemoveDevice can do the cleanup on failure.
  device = d;
  auto prog = Shader::Compile(kImageProgramSource);
  if (!prog.shader) {
    RemoveDevice();
    return "image program: " + prog.error;
  }
  device->imageProgram = std::move(prog.shader);
  return {};
}

void RemoveDevice() {
  if (!device) return;
  Device* d = device;
  // The program and the font go while device is still set; their destructors would otherwise skip
  // the GL deletes.
  d->imageProgram.reset();
  d->font.reset();
  glDeleteTextures(1, &d->zeroTexture);
  glDeleteShader(d->vertexShader);
  glDeleteBuffers(1, &d->vbo);
  glDeleteBuffers(1, &d->ibo);
  glDeleteVertexArrays(1, &d->vao);
  device = nullptr;
  delete d;
}

bool DeviceInstalled() {
  return device != nullptr;
}

// Needs an installed device. The reference holds until RemoveDevice.
const Shader& ImageProgram() {
  return *device->imageProgram;
}

const Image& FontAtlas() {
  if (!device->font) device->font = MakeFontAtlas();
  return *device->font;
}

}  // namespace detail

// ---- shaders ----

Shader::Result Shader::Compile(std::string_view source) {
  Result r;
  if (!device) {
    r.error = "no GL context";
    return r;
  }
  GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
  // Passed with explicit lengths because a string_view need not end in a NUL.
  const char* parts[2] = {kFragmentPrelude, source.data()};
  GLint lens[2] = {static_cast<GLint>(std::strlen(kFragmentPrelude)),
                   static_cast<GLint>(source.size())};
  glShaderSource(fs, 2, parts, lens);
  glCompileShader(fs);
  GLint ok = 0;
  glGetShaderiv(fs, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    r.error = ShaderLog(fs);
    if (r.error.empty()) r.error = "fragment program does not compile";
    glDeleteShader(fs);
    return r;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, device->vertexShader);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // Detaching lets the fragment shader be freed at once by the delete below, while the vertex
  // shader stays with the device for the next program.
  glDetachShader(p, device->vertexShader);
  glDetachShader(p, fs);
  glDeleteShader(fs);
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    r.error = ProgramLog(p);
    if (r.error.empty()) r.error = "fragment program does not link";
    glDeleteProgram(p);
    return r;
  }
  auto s = std::unique_ptr<Shader>(new Shader);
  s->program = p;
  GLint count = 0, maxLen = 0;
  // Locations are looked up once per program here, so draws search this list instead of asking GL.
  glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(p, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLen);
  std::string name(std::max(maxLen, 1), '\0');
  for (GLint i = 0; i < count; i++) {
    GLsizei len = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(p, i, maxLen, &len, &size, &type, name.data());
    std::string n(name.data(), len);
    // GL reports an array uniform as "name[0]"; cutting at the bracket lets callers look it up as
    // "name".
    if (auto br = n.find('['); br != std::string::npos) n.resize(br);
    s->uniforms.emplace_back(n, glGetUniformLocation(p, n.c_str()));
  }
  r.shader = std::move(s);
  return r;
}

Shader::~Shader() {
  if (device && program) glDeleteProgram(program);
}

int Shader::Location(const char* name) const {
  for (const auto& [n, loc] : uniforms) {
    if (n == name) return loc;
  }
  // Also the answer for a uniform that is declared but unused, since the compiler drops it.
  // DrawIndexed skips such names.
  return -1;
}

// ---- images ----

int MaxImageSize() {
  GLint m = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m);
  // If the query leaves m at 0, returning 1 keeps the range for std::clamp in Image::New valid.
  return m > 0 ? m : 1;
}

void WaitIdle() {
  glFinish();
}

void Flush() {
  glFlush();
}

std::unique_ptr<Image> Image::New(int width, int height) {
  const int maxSize = MaxImageSize();
  auto img = std::unique_ptr<Image>(new Image);
  // A request for 0 x 0 yields a 1 x 1 image, so a new image has storage to attach.
  img->w = std::clamp(width, 1, maxSize);
  img->h = std::clamp(height, 1, maxSize);
  glGenTextures(1, &img->tex);
  glBindTexture(GL_TEXTURE_2D, img->tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, img->w, img->h, 0, GL_RGBA, GL_UNSIGNED_SHORT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  SetFilter(img->tex, Filter::Nearest);
  glGenFramebuffers(1, &img->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, img->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, img->tex, 0);
  // The texture was allocated without data and its contents are undefined until this clear, which
  // needs the framebuffer attached above.
  img->Clear();
  return img;
}

// Makes no GL objects: fbo stays 0, which is GL's name for the window's framebuffer. tex stays 0
// too, so DrawImage ignores the screen as a source.
std::unique_ptr<Image> Image::Screen(int width, int height) {
  auto img = std::unique_ptr<Image>(new Image);
  img->w = std::max(width, 1);
  img->h = std::max(height, 1);
  img->screen = true;
  return img;
}

Image::~Image() {
  Release();
}

void Image::Release() {
  if (device && !screen) {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (tex) glDeleteTextures(1, &tex);
  }
  // Zeroed handles make a second call harmless, such as the destructor's after an explicit
  // Release.
  fbo = tex = 0;
  w = h = 0;
}

void Image::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
}

void Image::Clear() {
  Fill(0, 0, 0, 0);
}

void Image::Fill(float r, float g, float b, float a) {
  // An fbo of 0 means the window for a screen image but no storage for an off-screen one. Without
  // this test, a released image would bind the window's framebuffer.
  if (w == 0 || (!screen && !fbo)) return;
  Bind();
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

void Image::WritePixels(std::span<const uint8_t> rgba) {
  // Too short a span is ignored rather than read past its end: a 2 x 2 image needs 16 bytes. Extra
  // bytes are not used.
  if (screen || !tex || rgba.size() < size_t(w) * size_t(h) * 4) return;
  glBindTexture(GL_TEXTURE_2D, tex);
  // GL widens the bytes to the texture's 16 bits, so 255 becomes 65535 and 128 becomes 32896.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

void Image::ReadPixels(std::vector<uint16_t>& rgba) const {
  // Sized before the early return, so a released image gives an empty vector, not stale pixels.
  rgba.assign(size_t(w) * size_t(h) * 4, 0);
  if (w == 0 || (!screen && !fbo)) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_SHORT, rgba.data());
  if (screen) {  // the window's first row is its bottom one
    const size_t row = size_t(w) * 4;
    // Swaps rows from both ends; with h = 5 rows 0 and 4 and rows 1 and 3 trade places and row 2
    // stays.
    for (int y = 0; y < h / 2; y++) {
      std::swap_ranges(rgba.begin() + y * row, rgba.begin() + (y + 1) * row,
                       rgba.begin() + (h - 1 - y) * row);
    }
  }
}

namespace {

void Upload(GLenum target, GLuint buffer, const void* data, size_t bytes, size_t& capacity) {
  glBindBuffer(target, buffer);
  if (bytes > capacity) {
    // At least doubles, so slowly growing draws seldom enlarge the buffer: from 400 bytes, a need
    // for 500 allocates 800 and a need for 1000 allocates 1000.
    capacity = std::max(bytes, capacity * 2);
    glBufferData(target, capacity, nullptr, GL_STREAM_DRAW);
  } else {
    // Orphan the old storage so the driver need not wait for the previous draw.
    glBufferData(target, capacity, nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(target, 0, bytes, data);
}

// The shared end of the draw methods, which must already have checked the device and the target.
// program and loc are handed in because this free function cannot reach Shader's private members.
void DrawIndexed(const Image& target, GLuint fbo, bool screen, std::span<const Vertex> vertices,
                 std::span<const uint16_t> indices, const Shader& s, GLuint program,
                 const Image* const images[2], GLuint tex0, GLuint tex1, Filter filter,
                 std::span<const Uniform> uniforms, Blend blend,
                 int (*loc)(const Shader&, const char*)) {
  if (indices.empty() || vertices.empty()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, target.Width(), target.Height());
  glUseProgram(program);
  if (int l = loc(s, "uTargetSize"); l >= 0)
    glUniform2f(l, float(target.Width()), float(target.Height()));
  if (int l = loc(s, "uFlipY"); l >= 0) glUniform1f(l, screen ? -1.0f : 1.0f);
  const GLuint texs[2] = {tex0, tex1};
  for (int i = 0; i < 2; i++) {
    glActiveTexture(GL_TEXTURE0 + i);
    GLuint t = texs[i] ? texs[i] : device->zeroTexture;
    // Filtering is stored in the texture, not in the draw, so it is set again each time; the call
    // also binds t to the unit chosen above.
    SetFilter(t, filter);
    const char* samplerName = i == 0 ? "image0" : "image1";
    const char* sizeName = i == 0 ? "image0Size" : "image1Size";
    if (int l = loc(s, samplerName); l >= 0) glUniform1i(l, i);
    if (int l = loc(s, sizeName); l >= 0) {
      // An absent source counts as 1 x 1, the size of zeroTexture, which keeps srcPos / image0Size
      // from dividing by zero.
      float sw = images[i] ? float(images[i]->Width()) : 1.0f;
      float sh = images[i] ? float(images[i]->Height()) : 1.0f;
      glUniform2f(l, sw, sh);
    }
  }
  // Later texture binds, as in WritePixels, act on whichever unit is active, so unit 0 is selected
  // again.
  glActiveTexture(GL_TEXTURE0);
  // Set after the built-in uniforms, so an entry with one of their names overrides it.
  for (const Uniform& u : uniforms) {
    int l = loc(s, u.name);
    if (l < 0) continue;
    switch (u.n) {
      case 1: glUniform1fv(l, 1, u.v); break;
      case 2: glUniform2fv(l, 1, u.v); break;
      case 3: glUniform3fv(l, 1, u.v); break;
      default: glUniform4fv(l, 1, u.v); break;
    }
  }
  SetBlend(blend);
  Upload(GL_ARRAY_BUFFER, device->vbo, vertices.data(), vertices.size_bytes(), device->vboBytes);
  Upload(GL_ELEMENT_ARRAY_BUFFER, device->ibo, indices.data(), indices.size_bytes(),
         device->iboBytes);
  // The null pointer means offset 0 in the bound index buffer. With 16-bit indices a draw can
  // address at most 65536 vertices.
  glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, nullptr);
}

// Corners run top left, top right, bottom left, bottom right in source space; the two triangles
// share the edge 1-2. As culling is off, a mirroring GeoM still draws.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 1, 3, 2};

}  // namespace

// A friend of Shader that passes its private program and lookup to DrawIndexed.
struct ShaderAccess {
  static int Loc(const Shader& s, const char* name) { return s.Location(name); }
  static GLuint Program(const Shader& s) { return s.program; }
};

void Image::DrawImage(const Image& src, const DrawImageOptions& op) {
  // Drawing an image into itself is refused, since GL leaves sampling a texture that is being
  // rendered to undefined.
  if (!device || w == 0 || (!screen && !fbo) || !src.tex || &src == this) return;
  const Shader& s = *device->imageProgram;
  auto& q = device->quad;
  q.resize(4);
  const double sx[4] = {0, double(src.w), 0, double(src.w)};
  const double sy[4] = {0, 0, double(src.h), double(src.h)};
  for (int i = 0; i < 4; i++) {
    double dx, dy;
    // Only the target position is transformed. For a 16 x 16 source moved by (100, 50), corner 3
    // lands at (116, 66) while its source position stays (16, 16).
    op.geom.Apply(sx[i], sy[i], dx, dy);
    q[i] = Vertex{float(dx),
                  float(dy),
                  float(sx[i]),
                  float(sy[i]),
                  op.colorScale[0],
                  op.colorScale[1],
                  op.colorScale[2],
                  op.colorScale[3],
                  0,
                  0,
                  0,
                  0};
  }
  const Image* imgs[2] = {&src, nullptr};
  DrawIndexed(*this, fbo, screen, q, kQuadIndices, s, ShaderAccess::Program(s), imgs, src.tex, 0,
              op.filter, {}, op.blend, &ShaderAccess::Loc);
}

void Image::DrawRectShader(int width, int height, const Shader& s, const DrawShaderOptions& op) {
  if (!device || w == 0 || (!screen && !fbo) || width <= 0 || height <= 0) return;
  // The same self-sampling rule as in DrawImage, for both source slots.
  if (op.images[0] == this || op.images[1] == this) return;
  auto& q = device->quad;
  q.resize(4);
  const double sx[4] = {0, double(width), 0, double(width)};
  const double sy[4] = {0, 0, double(height), double(height)};
  for (int i = 0; i < 4; i++) {
    double dx, dy;
    op.geom.Apply(sx[i], sy[i], dx, dy);
    // White and zero customs are fixed here; a program that needs other per-vertex values has to
    // go through DrawTrianglesShader.
    q[i] = Vertex{float(dx), float(dy), float(sx[i]), float(sy[i]), 1, 1, 1, 1, 0, 0, 0, 0};
  }
  DrawIndexed(*this, fbo, screen, q, kQuadIndices, s, ShaderAccess::Program(s), op.images,
              op.images[0] ? op.images[0]->tex : 0, op.images[1] ? op.images[1]->tex : 0,
              op.filter, op.uniforms, op.blend, &ShaderAccess::Loc);
}

void Image::DrawTrianglesShader(std::span<const Vertex> vertices, std::span<const uint16_t> indices,
                                const Shader& s, const DrawShaderOptions& op) {
  if (!device || w == 0 || (!screen && !fbo)) return;
  if (op.images[0] == this || op.images[1] == this) return;
  // The caller's spans go straight to the upload without the device's quad; DrawIndexed returns
  // early if either is empty.
  DrawIndexed(*this, fbo, screen, vertices, indices, s, ShaderAccess::Program(s), op.images,
              op.images[0] ? op.images[0]->tex : 0, op.images[1] ? op.images[1]->tex : 0,
              op.filter, op.uniforms, op.blend, &ShaderAccess::Loc);
}

}  // namespace platform

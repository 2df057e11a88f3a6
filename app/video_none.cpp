// Video export in a build made without FFmpeg's libraries: every export is refused with the reason.
#include "video.h"

namespace app {

struct videoExport::impl {
  videoTimes times;
};

videoExport::videoExport() : p(std::make_unique<impl>()) {}
videoExport::~videoExport() = default;
std::string videoExport::Open(const std::string&, int, int, uint64_t) {
  return "this build has no video export (FFmpeg's libraries were not found)";
}
bool videoExport::IsOpen() const {
  return false;
}
void videoExport::List(std::span<const avg::Point>) {}
std::string videoExport::Tick(std::span<const float>) {
  return {};
}
std::string videoExport::Finish() {
  return {};
}
uint64_t videoExport::Frames() const {
  return 0;
}
const videoTimes& videoExport::Times() const {
  return p->times;
}
void videoExport::ProfilePasses(bool) {}

}  // namespace app

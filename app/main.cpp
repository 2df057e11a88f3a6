// Dravonek: finds and identifies the ROM set.
#include <cstdio>

#include "assets/roms.h"
#include "startup.h"

int main(int argc, char** argv) {
  auto result = assets::Load(app::romSearch(argc, argv));
  if (result.error) {
    std::printf("%s\n", app::missingMessage(*result.error).c_str());
    return 1;
  }
  std::printf("ROM set complete.\n");
  return 0;
}

// The operator switch screen's view inside the window.
#pragma once

#include "dipui/screen.h"

namespace app {

struct dipView {
  dipui::Screen s;
};

}  // namespace app

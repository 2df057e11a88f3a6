// One off-screen GL 3.3 core context (EGL, Mesa surfaceless) shared by the GL tests of a program,
// made when the first of them starts. A machine where it cannot be made fails every GL test with
// the reason; nothing is skipped.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/image.h"

namespace testgl {

struct Shared {
  static inline std::unique_ptr<platform::OffscreenContext> context;
  static inline std::string error;
};

// Ends the shared context, for tests that make a window context of their own.
inline void DropContext() {
  Shared::context.reset();
}

class Environment : public ::testing::Environment {
 public:
  void TearDown() override { DropContext(); }
};

inline ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment);

class GLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Shared::context) {
      auto r = platform::OffscreenContext::Create();
      Shared::context = std::move(r.context);
      Shared::error = r.error;
    }
    ASSERT_NE(Shared::context, nullptr)
        << "no off-screen OpenGL 3.3 core context: " << Shared::error;
  }
};

}  // namespace testgl

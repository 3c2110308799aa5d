#pragma once
// A started Flash kit over a temporary disc: each test gets the glue started
// with the sizes it asks for, a disc of its own files, and everything put
// back afterwards (kit killed, asset cache emptied, controllers restored).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_info.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"

// A recording view of a movie made without a file; the caller releases it.
inline GFxMovieView* newRecordingView(const char* name = "test.gfx") {
  GFxMovieDef* def = hostFlashKitCreateMovie(name, loader);
  GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
  def->Release();
  return view;
}

class KitTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetFileSystemState();
    for (int i = 0; i < kMaxControllers; ++i) savedControllers[i] = gController[i];
    CScaleformGFx::allowInputFlag = 1;
  }
  void TearDown() override {
    CScaleformGFx::unloadAssetCache();
    CScaleformGFx::kill();
    GFxMovieView::onCreate = nullptr;
    for (int i = 0; i < kMaxControllers; ++i) gController[i] = savedControllers[i];
    g_nScaleformAssetCacheMax = 0;
    scaleformHighWaterMark = 0;
    resetFileSystemState();
  }

  // Mounts the disc with the files written so far and starts the kit.
  void start(unsigned mem1 = 1u << 20, unsigned mem2 = 1u << 20) {
    disc.mount();
    ASSERT_TRUE(CScaleformGFx::init(mem1, mem2));
  }

  static GFxMovieView* newView(const char* name = "test.gfx") { return newRecordingView(name); }

  using Lines = std::vector<std::string>;

  TempDisc disc;
  SController savedControllers[kMaxControllers];
};

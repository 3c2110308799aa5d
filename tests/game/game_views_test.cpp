// The game's views exist from the game object's construction: the first
// level's preparation caches the view's own textures (the shadow falloff a
// lamp's shadow pass draws through) through the render view, before any
// game loop has started.

#include <gtest/gtest.h>

#include "game/game.h"
#include "game/game_view.h"
#include "render/texture.h"

namespace {

TEST(GameViews, TheRenderViewIsSetWhenTheGameIsConstructed) {
  CGame* const previousGame = gGame;
  CBaseView* const previousMain = gMainView;
  CBaseView* const previousRender = gRenderView;
  gMainView = gRenderView = nullptr;
  {
    CGame game;
    EXPECT_EQ(gRenderView, &theGameViews()[0]);
    EXPECT_EQ(gMainView, &theGameViews()[0]);
  }
  gGame = previousGame;
  gMainView = previousMain;
  gRenderView = previousRender;
}

}  // namespace

namespace {

// The level's caching step caches the render view's base resources, not
// only its cameras': the shadow falloff is named and cached there.
TEST(GameViews, TheLevelsCachingCachesTheRenderViewsShadowFalloff) {
  CGame* const previousGame = gGame;
  CBaseView* const previousMain = gMainView;
  CBaseView* const previousRender = gRenderView;
  {
    initTexture(64);
    CGame game;
    CBaseView::shadowFalloffTexture = textureStruct{};
    CStrList errors, warnings;
    game.CGameBase::cache(errors, warnings);
    EXPECT_STREQ(CBaseView::shadowFalloffTexture.name, "lights\\slow_spot_falloff.tga");
    killTexture();
  }
  gGame = previousGame;
  gMainView = previousMain;
  gRenderView = previousRender;
}

}  // namespace

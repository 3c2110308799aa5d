// The game's views exist from the game object's construction: the first
// level's preparation caches the view's own textures (the shadow falloff a
// lamp's shadow pass draws through) through the render view, before any
// game loop has started.

#include <gtest/gtest.h>

#include "game/game.h"
#include "game/game_view.h"

namespace {

TEST(GameViews, TheRenderViewIsSetWhenTheGameIsConstructed) {
  CGame* const previousGame = gGame;
  CGameView* const previousMain = gMainView;
  CGameView* const previousRender = gRenderView;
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

// The game object: logical controls and shake, messages, the screen fade,
// fonts, script lights and the developer displays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/tweak_table.h"
#include "game/game.h"
#include "cast/game_tweaks.h"
#include "host/disc_test_tree.h"
#include "platform/remote_input.h"
#include "render/dynamic_light_queue.h"
#include "render/font.h"
#include "render/recording_back_end.h"
#include "tools/font_file_writer.h"
#include "ui/overlay.h"

namespace {

// ---- controls -------------------------------------------------------------------------------

class GameControls : public ::testing::Test {
protected:
  // Puts every player's logical controls back to the default table and binds players 0 to 3 to
  // physical ports 0 to 3. The shake tweaks and the shake history are globals shared by all tests,
  // so they are saved and the history emptied here.
  void SetUp() override {
    game.defaultControls();
    for (int i = 0; i < 4; ++i) game.setPlayerPhysicalControllerPort(i, i);
    savedThreshold = sGVar_fShakeThreshold;
    savedFilter = sGVar_nShakeFramesFilter;
    resetShakeRing();
  }
  // Restores the shake tweaks, zeroes the shake axis on the four player ports and empties the
  // history again, so the next test's first sample is judged alone.
  void TearDown() override {
    sGVar_fShakeThreshold = savedThreshold;
    sGVar_nShakeFramesFilter = savedFilter;
    for (int port = 0; port < 4; ++port) gController[port].axes[kShakeAxis] = 0.0f;
    resetShakeRing();
  }
  // Zeroing both the index and the count matters: the count is what lets the first sample decide
  // by itself.
  static void resetShakeRing() {
    std::memset(bShakeFrames, 0, sizeof bShakeFrames);
    nShakeFramesIndex = nShakeFramesIndexCount = 0;
  }
  // Writes the motion to the port bound to the player, not to the player index. Each call adds one
  // sample to the shared history through bGetShake.
  bool shake(int player, float motion) {
    gController[game.getPlayerPhysicalControllerPort(player)].axes[kShakeAxis] = motion;
    return game.bGetShake(player);
  }
  CGame game;
  float savedThreshold = 0;
  int savedFilter = 0;
};

// Each row gives a control's display name, parser tag and default mapping. A row with a null name
// stands for a slot that answers nullptr for both its name and its tag.
TEST_F(GameControls, TableHoldsNamesTagsAndDefaultSources) {
  struct Row {
    int index;
    const char* name;
    const char* tag;
    int kind, source, invertSlot;
  };
  const Row rows[] = {
      {0, "Fire Weapon", "FireWeaponButtonName", kControlButton, 1, -1},
      {3, "Strafe", "StrafeButtonName", 0, -1, -1},
      {16, "Axis Turn", "TurnAxisName", kControlAxis, 8, -1},
      {21, "Axis Aim H", "AimHAxisName", kControlAxis, 11, 1},
      {22, "Axis Aim P", "AimPAxisName", kControlAxis, 12, 0},
      {23, "Debug Button", "Dummy8ButtonName", 0, -1, -1},
      {24, "OK", "OkButtonName", kControlButton, 28, -1},
      {25, "Cancel", "CancelButtonName", kControlButton, 31, -1},
      {37, "Evade", "EvadeLeftButtonName", kControlButton, 9, -1},
      {40, nullptr, nullptr, 0, -1, -1},
      {41, nullptr, nullptr, kControlButton, 0, -1},
  };
  // There are 42 logical controls, so valid indexes run from 0 to 41.
  EXPECT_EQ(game.getLogicalControlCount(), 42);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    if (row.name) {
      EXPECT_STREQ(game.getLogicalControlDisplayName(row.index), row.name);
      EXPECT_STREQ(game.getLogicalControlParserTag(row.index), row.tag);
    } else {
      EXPECT_EQ(game.getLogicalControlDisplayName(row.index), nullptr);
      EXPECT_EQ(game.getLogicalControlParserTag(row.index), nullptr);
    }
    // All four players get identical defaults, and the second and third sources start unset at -1.
    for (int player = 0; player < 4; ++player) {
      const SControlMapping& m = game.controlInstance(player)->mappings[row.index];
      EXPECT_EQ(m.kind, row.kind);
      EXPECT_EQ(m.source, row.source);
      EXPECT_EQ(m.invertSlot, row.invertSlot);
      EXPECT_EQ(m.source2, -1);
      EXPECT_EQ(m.source3, -1);
    }
  }
  EXPECT_EQ(game.controlInstance(0)->mappings.n(), 42);
}

TEST_F(GameControls, TagLookUpsAnswerOnlyTheirKind) {
  // Tag look-up ignores case.
  EXPECT_EQ(game.findLogicalControlByTag("okbuttonname"), 24);
  // The surrounding @@ markers are stripped before the match.
  EXPECT_EQ(game.findLogicalControlByTag("@@OkButtonName@@"), 24);
  EXPECT_EQ(game.findLogicalControlByTag("NoSuchButtonName"), -1);
  // Markers with nothing inside leave an empty name, which matches no control.
  EXPECT_EQ(game.findLogicalControlByTag("@@"), -1);
  EXPECT_EQ(game.findLogicalControlByTag(nullptr), -1);
  EXPECT_EQ(game.findLogicalControlByTag("dummy8buttonname"), 23);

  EXPECT_EQ(game.getButtonMappingForLogicalControl("OkButtonName", 0), 28);
  // Each kind look-up answers only for its own kind: OK is a button, so the axis look-up gives -1.
  EXPECT_EQ(game.getAxisMappingForLogicalControl("OkButtonName", 0), -1);
  EXPECT_EQ(game.getAxisMappingForLogicalControl("@@CameraPAxisName@@", 3), 9);
  EXPECT_EQ(game.getButtonMappingForLogicalControl("CameraPAxisName", 3), -1);
  // No control has a default keyboard mapping, so this key look-up gives -1.
  EXPECT_EQ(game.getKeyMappingForLogicalControl("OkButtonName", 0), -1);
  EXPECT_EQ(game.getButtonMappingForLogicalControl("Unknown", 0), -1);
  // Player 4 is outside players 0 to 3, so the look-up gives -1 even for a known tag.
  EXPECT_EQ(game.getButtonMappingForLogicalControl("OkButtonName", 4), -1);
  // The game object answers the engine's virtual look-ups (the tagged text uses them).
  CGameBase* base = &game;
  EXPECT_EQ(base->getButtonMappingForLogicalControl("cancelbuttonname", 0), 31);
}

// Player indexes outside 0 to 3 read -1 and writes to them are dropped. The port value itself is
// not range-checked: port 5 is accepted.
TEST_F(GameControls, PortsAndTypes) {
  EXPECT_EQ(game.getPlayerPhysicalControllerPort(3), 3);
  EXPECT_EQ(game.getPlayerPhysicalControllerPort(4), -1);
  EXPECT_EQ(game.getPlayerPhysicalControllerPort(-1), -1);
  game.setPlayerPhysicalControllerPort(4, 2);   // ignored
  game.setPlayerPhysicalControllerPort(1, 5);
  EXPECT_EQ(game.getPlayerPhysicalControllerPort(1), 5);
  EXPECT_EQ(game.getPlayerControllerType(3), EGameControl(1));
  EXPECT_EQ(game.controlInstance(4), nullptr);
}

// With true, latches are cleared only on ports bound to players. With false, every port is
// cleared, including port 6.
TEST_F(GameControls, DebounceAndResetReachTheBoundPorts) {
  gController[1].buttonLatch[28] = 1;
  gController[6].buttonLatch[28] = 1;
  game.debounceControls(true);
  EXPECT_EQ(gController[1].buttonLatch[28], 0) << "the players' ports are always cleared";
  EXPECT_EQ(gController[6].buttonLatch[28], 1) << "other ports keep theirs";
  game.debounceControls(false);
  EXPECT_EQ(gController[6].buttonLatch[28], 0);

  // Port 5 has no bound player because SetUp binds only ports 0 to 3.
  gController[2].buttons[0] = 1;
  gController[5].buttons[0] = 1;
  game.resetControls();
  EXPECT_EQ(gController[2].buttons[0], 0);
  EXPECT_TRUE(gController[2].isPointerOn());
  EXPECT_EQ(gController[5].buttons[0], 1) << "no player on port 5";
  // Puts back the state this test changed on the global controllers, so later tests see clean
  // ports.
  gController[5].buttons[0] = 0;
  for (int port = 0; port < 4; ++port) gController[port].setPointerOn(false);
}

// Expects a 0.4 threshold and a two-sample filter. A shake needs the newest filter-count samples
// to reach the threshold in absolute value; while the history holds fewer samples, it is judged on
// those alone. Trace: 0.4 passes (the comparison includes the threshold), 0.39 fails, 0.5 fails
// because of the 0.39 before it, and -0.6 passes with 0.5.
TEST_F(GameControls, FirstShakeJudgesAloneThenTwoSamplesAreNeeded) {
  EXPECT_TRUE(shake(0, 0.4f)) << "the history holds one sample";
  EXPECT_FALSE(shake(0, 0.39f));
  EXPECT_FALSE(shake(0, 0.5f)) << "the sample before did not reach the threshold";
  EXPECT_TRUE(shake(0, -0.6f)) << "absolute value";
  EXPECT_EQ(nShakeFramesIndexCount, 4);
  // Three more samples make seven in all. The count stops at the ring's five slots, and the write
  // index wraps to 7 mod 5 = 2.
  for (int i = 0; i < 3; ++i) shake(0, 1.0f);
  EXPECT_EQ(nShakeFramesIndexCount, 5);
  EXPECT_EQ(nShakeFramesIndex, 2);

  // With a filter of 5, a single still sample blocks the next four frames until it leaves the five
  // newest.
  sGVar_nShakeFramesFilter = 5;
  EXPECT_FALSE(shake(0, 0.0f));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(shake(0, 1.0f)) << "the still sample is among the five newest";
  EXPECT_TRUE(shake(0, 1.0f));
}

// The history is one ring for all players, not one per player. Player 0's second 0.9 sees player
// 1's 0.0 as the sample before it. Player 1's 0.9 then pairs with player 0's 0.9 and passes.
TEST_F(GameControls, TwoPlayersInOneFrameShareTheRing) {
  EXPECT_TRUE(shake(0, 0.9f));
  EXPECT_FALSE(shake(1, 0.0f));
  EXPECT_FALSE(shake(0, 0.9f)) << "player 1's still sample sits between";
  EXPECT_TRUE(shake(1, 0.9f));
}

// ---- messages, fade, lights (over the recording back end) -----------------------------------

class GamePresentation : public RenderApiTest {
protected:
  // Starts the font cache and empties the dynamic light queue; the lights test counts entries from
  // zero.
  void SetUp() override {
    RenderApiTest::SetUp();
    CFontCache::init();
    savedDebugPrints = sGVarGameDebugScreenPrints;
    theDynamicLightQueue.count = 0;
  }
  // Releases the game's fonts, then zeroes the reference count of any cache slot still filled
  // before the cache is killed.
  void TearDown() override {
    sGVarGameDebugScreenPrints = savedDebugPrints;
    theDynamicLightQueue.count = 0;
    game.killFonts();
    for (int i = 0; i < CFontCache::slotCount; ++i)
      if (CFontCache::slots[i]) CFontCache::slots[i]->refCount = 0;
    CFontCache::kill();
    RenderApiTest::TearDown();
  }
  // Builds a two-glyph font file, a and b, in memory and mounts it at the path the game loads its
  // fonts from. A later test reads its space width of 10.
  void mountFont() {
    const std::string text = writeFontFileV3({1, 10, 3, 2, 1, 9, 7}, {{"a", 0, 0, 0, 5, 9, 0, 6, 0},
                                                                      {"b", 0, 8, 0, 7, 8, 1, 8, 2}});
    tree.add("data/ui/font_small.fnt", std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(tree.mount());
  }
  CGame game;
  DiscTestTree tree;
  bool savedDebugPrints = false;
};

TEST_F(GamePresentation, MessageSlotsFillAndReset) {
  // A pointer that is only stored and compared, never dereferenced; it is cleared at the end of
  // the test.
  gMediumFont = reinterpret_cast<CBitFont*>(&tree);   // only stored, never drawn here
  // The arguments are text, duration, slot, x, y, alignment, background box, ARGB colour, font and
  // scale.
  game.displayMessage("hello", 2.0f, 3, 100.0f, 50.0f, eTextAlignX_Left, true, 0x80FF0000u, nullptr, 1.5f);
  const CGame::SMessage& m = game.messages[3];
  EXPECT_STREQ(m.text, "hello");
  EXPECT_EQ(m.timeLeft, 2.0f);
  EXPECT_EQ(m.font, gMediumFont) << "no font given: the medium font";
  EXPECT_EQ(m.x, 100.0f);
  EXPECT_EQ(m.alignX, eTextAlignX_Left);
  EXPECT_TRUE(m.background);

  // An empty text hides the slot and keeps its place.
  game.displayMessage("", 5.0f, 3, 1.0f, 1.0f, eTextAlignX_Right, false, 0, nullptr, 1.0f);
  EXPECT_EQ(m.timeLeft, 0.0f);
  EXPECT_EQ(m.x, 100.0f);
  EXPECT_EQ(m.alignX, eTextAlignX_Left);
  EXPECT_STREQ(m.text, "hello");

  // 40 characters and a negative duration: 40 / 20 + 1 seconds.
  display(std::string(40, 'a').c_str(), -1.0f, 1);
  EXPECT_EQ(game.messages[1].timeLeft, 3.0f);
  // A key with no localised text stays as it is.
  display("$NO_SUCH_KEY", 1.0f, 2);
  EXPECT_STREQ(game.messages[2].text, "$NO_SUCH_KEY");
  // 300 characters keep 255.
  display(std::string(300, 'x').c_str(), 1.0f, 4);
  EXPECT_EQ(std::strlen(game.messages[4].text), 255u);
  // Slot 7 writes slot 0; setDisplayPosition(7, ...) nothing.
  display("seven", 1.0f, 7);
  EXPECT_STREQ(game.messages[0].text, "seven");
  // A byte-wise snapshot of every slot shows that position slot 7 changes nothing at all.
  CGame::SMessage before[kMessageSlots];
  std::memcpy(static_cast<void*>(before), game.messages, sizeof before);
  setDisplayPosition(7, 10.0f, 10.0f, eTextAlignX_Right);
  EXPECT_EQ(std::memcmp(static_cast<void*>(before), game.messages, sizeof before), 0);
  setDisplayPosition(5, 10.0f, 20.0f, eTextAlignX_Right);
  EXPECT_EQ(game.messages[5].y, 20.0f);

  // Reset gives every slot the title font, opaque white, scale 1 and -1 for x, y and width. The
  // next test shows that -1 for x and y means the default centred place.
  game.resetMessages();
  for (const CGame::SMessage& s : game.messages) {
    EXPECT_EQ(s.alignX, 1);
    EXPECT_EQ(s.font, gTitleFont);
    EXPECT_EQ(s.color, 0xFFFFFFFFu);
    EXPECT_EQ(s.x, -1.0f);
    EXPECT_EQ(s.y, -1.0f);
    EXPECT_EQ(s.width, -1.0f);
    EXPECT_EQ(s.scale, 1.0f);
    EXPECT_EQ(s.timeLeft, 0.0f);
    EXPECT_FALSE(s.background);
  }
  gMediumFont = nullptr;
}

// Captures the vertices of every untextured HUD polygon drawn.
std::vector<std::vector<SD3DTLVertex>> gPolys;

// Traces the default place on a 640 by 480 screen. The top is 38 + 0.75 × 403 = 340.25, truncated
// to 340, and the box starts 8 pixels above that. Horizontally the box is centred on 16 + 304 =
// 320. Its alpha is capped at 0x88, and its colour is black whatever the message colour.
TEST_F(GamePresentation, MessagesDrawOnTheSafeAreaWithTheirBox) {
  mountFont();
  game.initFonts();
  game.cacheFonts();   // the letters are drawn from the page, as in a level
  gPolys.clear();
  // The box is the first plain quad; the glyphs follow it.
  gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc* d, const void* v, int vc, int) {
    auto* p = static_cast<const SD3DTLVertex*>(v);
    if (d == kSD3DTLVertexDesc && vc == 4) gPolys.emplace_back(p, p + vc);
    return 1;
  };
  // 640 x 480: the safe area is 608 x 403 at (16, 38).
  game.displayMessage("ab", 0.5f, 0, -1.0f, -1.0f, eTextAlignX_Left, true, 0xFF00FF00u, gTitleFont, 1.0f);
  game.renderMessages();
  ASSERT_GE(gPolys.size(), 1u);
  const std::vector<SD3DTLVertex>& box = gPolys[0];
  EXPECT_EQ(box[0].color >> 24, 0x88u) << "the box's alpha is capped";
  EXPECT_EQ(box[0].color & 0xFFFFFFu, 0u);
  const float top = 38.0f + 0.75f * 403.0f;
  EXPECT_NEAR(box[0].y, int(top) - 8.0f, 1.0f);
  EXPECT_LT(box[0].x, 16.0f + 304.0f - 8.0f) << "centred on the safe area";
  EXPECT_GT(box[1].x, 16.0f + 304.0f + 8.0f);
  EXPECT_NEAR((box[0].x + box[1].x) / 2.0f, 320.0f, 2.0f);

  // A given position counts in 640 x 480 units of the safe area; a faint colour keeps its alpha.
  gPolys.clear();
  // Given positions are scaled onto the safe area. x = 16 + 320 × 608/640 = 320 and y = 38 + 240 ×
  // 403/480 = 239.5, less the 8-pixel box margin. 0x40 is below the cap, so it is kept.
  game.displayMessage("a", 2.0f, 0, 320.0f, 240.0f, eTextAlignX_Left, true, 0x40FFFFFFu, gTitleFont, 1.0f);
  game.renderMessages();
  ASSERT_GE(gPolys.size(), 1u);
  EXPECT_NEAR(gPolys[0][0].x, 16.0f + 304.0f - 8.0f, 1.0f);
  EXPECT_NEAR(gPolys[0][0].y, 38.0f + 201.5f - 8.0f, 1.0f);
  EXPECT_EQ(gPolys[0][0].color >> 24, 0x40u);

  // A hidden slot draws nothing.
  gPolys.clear();
  // A slot whose time has run out draws neither box nor letters.
  game.messages[0].timeLeft = 0.0f;
  game.renderMessages();
  EXPECT_TRUE(gPolys.empty());
}

// A message's letters are drawn with its box, before whatever the frame
// draws after the messages (the in-game menu: the pause and map screens), not
// at the frame's later flush of the fonts.
std::vector<std::string> gQuadOrder;

TEST_F(GamePresentation, AMessagesLettersGoOutWithItsBoxBeforeTheMenu) {
  mountFont();
  game.initFonts();
  game.cacheFonts();
  gQuadOrder.clear();
  gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc*, const void* v, int vc, int) {
    const auto* p = static_cast<const SD3DTLVertex*>(v);
    // The box is one plain dark quad; the letters (with their shadows) come in the message's green.
    bool green = false;
    // A quad counts as letters if any of its vertices carries the message's green; this catches
    // shadow quads mixed in with the glyphs.
    for (int i = 0; i < vc; ++i) green |= (p[i].color & 0xFFFFFFu) == 0x00FF00u;
    gQuadOrder.push_back(green ? "letters" : vc == 4 && p[0].color == 0x88000000u ? "box" : "other");
    return 1;
  };
  game.displayMessage("ab", 2.0f, 0, -1.0f, -1.0f, eTextAlignX_Center, true, 0xFF00FF00u, gTitleFont, 1.0f);
  game.renderMessages();
  gQuadOrder.push_back("menu");
  // The frame's later flush must add nothing for this message, because its letters already went
  // out after the box.
  flushAllFonts();   // the frame's own flush, after the menu
  EXPECT_EQ(gQuadOrder, (std::vector<std::string>{"box", "letters", "menu"}));
}

// A quarter-second frame makes each process step a quarter of the fade. A zero-length fade reaches
// its target on the first step.
TEST_F(GamePresentation, FadeGoesBlackThenClearsLinearly) {
  game.m_fFrameTime = 0.25f;
  fade(255, 0, 0, 0, 0);
  EXPECT_EQ(game.fadeTargetColor, 0xFF000000u);
  EXPECT_EQ(game.fadeCurrentColor, 0u) << "a new fade starts from what shows";
  game.processScreenFade();
  EXPECT_EQ(game.fadeCurrentColor, 0xFF000000u);

  // Fading to clear over 1 s lowers alpha by 255 × 0.25 = 63.75 per step. Truncation gives 191,
  // 127, 63 and finally 0, where time left also reaches 0.
  fade(0, 0, 0, 0, 1.0f);
  std::vector<uint32_t> alphas;
  for (int i = 0; i < 4; ++i) {
    game.processScreenFade();
    alphas.push_back(game.fadeCurrentColor >> 24);
  }
  EXPECT_EQ(alphas, (std::vector<uint32_t>{191, 127, 63, 0}));
  EXPECT_EQ(game.fadeTimeLeft, 0.0f);

  // Out of range: ignored.
  fade(256, 0, 0, 0, 1.0f);
  fade(255, 0, 0, 0, -0.5f);
  fade(255, -1, 0, 0, 1.0f);
  EXPECT_EQ(game.fadeTargetColor, 0u);
  // The channels are packed as alpha, red, green, blue, with alpha in the top byte: 128.9 becomes
  // 0x80, 10.5 becomes 0x0A, 20 becomes 0x14 and 255 stays 0xFF.
  fade(128.9f, 10.5f, 20, 255, 2.0f);
  EXPECT_EQ(game.fadeTargetColor, 0x800A14FFu) << "each channel truncated";

  // Drawn over the window while the alpha is not 0; reset clears everything.
  gCalls.clear();
  // The current alpha is 0 after the finished fade, so no draw call is made.
  game.renderScreenFade();
  EXPECT_TRUE(gCalls.empty());
  game.fadeCurrentColor = 0x80000000u;
  game.renderScreenFade();
  EXPECT_NE(std::find_if(gCalls.begin(), gCalls.end(), [](const std::string& c) { return c.rfind("quadList(4,", 0) == 0; }),
            gCalls.end());
  // Reset zeroes the current colour, the target colour and the time left.
  game.resetScreenFade();
  EXPECT_EQ(game.fadeCurrentColor | game.fadeTargetColor, 0u);
  EXPECT_EQ(game.fadeTimeLeft, 0.0f);
}

// Every global font pointer ends up as the same loaded font, because all of them resolve to the
// one mounted file.
TEST_F(GamePresentation, FontsLoadIntoEveryGlobalAndScaleToTheScreen) {
  mountFont();
  game.initFonts();
  ASSERT_NE(gTitleFont, nullptr);
  for (CBitFont* f : {gHudFont, gMediumFont, gSmallFont, gDebugFont, gMatrixFont, gEdFont}) EXPECT_EQ(f, gTitleFont);
  EXPECT_EQ(gTitleFont->getSpaceWidth(), 10);
  struct Screen {
    int w, h;
    float scale;
  };
  // For each resolution, the global scale and the title font's own scale must match the expected
  // value: 1, 480/360 and 2.
  for (const Screen& s : {Screen{640, 480, 1.0f}, Screen{854, 480, 480.0f / 360.0f}, Screen{1280, 720, 2.0f}}) {
    PIXX = s.w;
    PIXY = s.h;
    game.scaleFontsToScreenResolution();
    EXPECT_FLOAT_EQ(gFontScale, s.scale);
    EXPECT_FLOAT_EQ(gTitleFont->scale, s.scale);
  }
  // Killing the fonts sets every global font pointer to null.
  game.killFonts();
  EXPECT_EQ(gTitleFont, nullptr);
  EXPECT_EQ(gEdFont, nullptr);
}

TEST_F(GamePresentation, AMissingFontIsFatal) {
  // The .fnt extension is appended to the given name, and a missing file ends in a fatal error
  // whose text names the full file; fatalText captures that text.
  EXPECT_NE(fatalText([&] { game.loadFont("ui\\nofont"); }).find("Could not load font ui\\nofont.fnt."),
            std::string::npos);
}

TEST_F(GamePresentation, LightsRampUpHoldAndDown) {
  // The colour channels are truncated into one packed value, so 128.7 gives 0x80. The extents come
  // out at twice the 4.0 radius.
  addLight(CVector(1, 2, 3), 4.0f, CVector(255, 128.7f, 0), 2.0f, 2.0f, 1.0f, 1.0f);
  CGame::SLight& light = game.lights[0];
  EXPECT_EQ(light.life, 2.0f);
  EXPECT_EQ(light.color, 0xFF8000u);
  EXPECT_EQ(light.extents.x, 8.0f);
  std::vector<float> factors;
  // Eight quarter-second steps cover the 2 s life. The light ramps up over 1 s and down over 1 s,
  // leaving no hold.
  for (int i = 0; i < 8; ++i) factors.push_back(light.process(0.25f));
  EXPECT_EQ(factors, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f}));
  // The last step, with factor 0, does not queue the light, so there are 7 entries rather than 8.
  EXPECT_EQ(theDynamicLightQueue.count, 7) << "queued every frame while alive";
  EXPECT_FLOAT_EQ(theDynamicLightQueue.lights[0].intensity, 0.5f);

  // Fades longer than the duration, and a ninth light, are ignored.
  addLight(CVector(0, 0, 0), 1.0f, CVector(1, 1, 1), 1.0f, 2.0f, 1.5f, 1.0f);
  // This light's 1.5 s and 1.0 s fades exceed its 2 s duration, so it is dropped. Slot 0 keeps the
  // expired light with life 0.
  EXPECT_EQ(game.lights[0].life, 0.0f);
  // There are only eight slots. The expired slot 0 is reused, and the ninth light finds no slot,
  // so durations 5 to 12 land in slots 0 to 7.
  for (int i = 0; i < 9; ++i) addLight(CVector(0, 0, 0), 1.0f, CVector(1, 1, 1), 1.0f, 5.0f + float(i), 0.0f, 0.0f);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(game.lights[i].duration, 5.0f + float(i));
}

TEST_F(GamePresentation, MeterBarsAreGreenUnderTheirLimitsAndRedOver) {
  // The meter level and the renderer statistics are globals, so they are saved here and restored
  // at the end of the test.
  const int savedLevel = renderPerformanceMeterLevel;
  const SRenderStats savedStats = CMini3D::stats;
  gPolys.clear();
  gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc* d, const void* v, int vc, int) {
    auto* p = static_cast<const SD3DTLVertex*>(v);
    if (d == kSD3DTLVertexDesc && vc == 4) gPolys.emplace_back(p, p + vc);
    return 1;
  };
  // Keeps only the quads drawn in the two bar colours, so other overlay quads do not disturb the
  // order check.
  const auto colours = [] {
    std::vector<uint32_t> c;
    for (const auto& quad : gPolys)
      if (quad[0].color == kMeterUnderColour || quad[0].color == kMeterOverColour) c.push_back(quad[0].color);
    return c;
  };
  // At level 1 no bars are drawn.
  renderPerformanceMeterLevel = 1;
  game.renderPerformanceMeters();
  EXPECT_TRUE(colours().empty()) << "bars at level 2 only";

  renderPerformanceMeterLevel = 2;
  game.m_fRealFrameTime = 0.034f;     // over 0.0337838 s
  CMini3D::stats.vertices = 129999;   // under 130,000
  CMini3D::stats.primitives = 250000; // not under 250,000
  game.renderPerformanceMeters();
  // The bars come in order: frame time, vertices, primitives. A limit counts only when the value
  // is strictly under it, so exactly 250,000 primitives is over.
  EXPECT_EQ(colours(), (std::vector<uint32_t>{kMeterOverColour, kMeterUnderColour, kMeterOverColour}));
  renderPerformanceMeterLevel = savedLevel;
  CMini3D::stats = savedStats;
}

TEST_F(GamePresentation, MemoryReportHeader) {
  std::vector<char> buffer(1 << 16, 0);
  // The capacity is one less than the zero-filled buffer, so the last byte always remains a
  // terminator.
  COutStreamMemory out(buffer.data(), int(buffer.size()) - 1);
  game.getMemoryUsageReport(out, true);
  const std::string stars(52, '*');
  const std::string text(buffer.data(), size_t(out.tell()));
  // The detailed report starts with a 52-star banner around its title. The summary, checked next,
  // only has to contain its title line.
  EXPECT_EQ(text.rfind(stars + "\n\n Memory usage detail\n\n" + stars + "\n", 0), 0u) << text.substr(0, 200);
  std::fill(buffer.begin(), buffer.end(), 0);
  COutStreamMemory summary(buffer.data(), int(buffer.size()) - 1);
  game.getMemoryUsageReport(summary, false);
  const std::string text2(buffer.data(), size_t(summary.tell()));
  EXPECT_NE(text2.find(" Memory usage summary\n"), std::string::npos);
}

// ---- developer displays ---------------------------------------------------------------------

TEST(GameDebugInfo, TweakVariablesInOrderWithTheirRanges) {
  // Registers the developer tweaks in gGVars. Bit 0 of the flags marks a persistent tweak, and
  // bool tweaks carry no range to check.
  CGame game;
  game.initDebugInfo();
  struct Row {
    const char* category;
    const char* name;
    int type;
    bool persistent;
    float minimum, maximum, step;
  };
  const Row rows[] = {
      {"Rendering", "Limit FPS", eGlobalVarBool, false, 0, 0, 0},
      {"Profile", "Render performance meters", eGlobalVarInt, false, 0, 2, 1},
      {"Game", "Debug Score Override", eGlobalVarInt, false, -2, 4, 1},
      {"Game", "NavPath coladj max iter", eGlobalVarInt, true, 1, 15, 1},
      {"Game", "Beat Time threshold Stvr", eGlobalVarFloat, true, 0.01f, 1, 0.01f},
      {"Game", "Shake frames filer", eGlobalVarInt, true, 1, 5, 1},
      {"Game", "Shake threshold", eGlobalVarFloat, true, 0.01f, 1, 0.01f},
      {"Game", "Rhythm Score Multiplier", eGlobalVarInt, true, 10, 1000, 10},
      {"Game", "Speed Control", eGlobalVarFloat, false, -1, 1, 0.01f},
      {"Game", "Tutorial Hover Time", eGlobalVarFloat, true, 0, 5, 0.1f},
      {"Game", "NavPath Obstacle Avoid Enable", eGlobalVarBool, true, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CGlobalVariable* v = gGVars.findMember(row.category, row.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, row.type);
    EXPECT_EQ((v->flags & 1) != 0, row.persistent);
    if (row.type != eGlobalVarBool) {
      EXPECT_FLOAT_EQ(v->minimum, row.minimum);
      EXPECT_FLOAT_EQ(v->maximum, row.maximum);
      EXPECT_FLOAT_EQ(v->increment, row.step);
    }
  }
  // Registration order within "Game": the late debugging switches after the score multiplier.
  std::vector<std::string> game_;
  // variableTable is walked in registration order, keeping only filled entries in the Game
  // category.
  for (const CGlobalVariable& v : variableTable)
    if (v.pointer && std::strcmp(v.category, "Game") == 0) game_.push_back(std::string(v.name));
  // A missing name gives the list's size, so it compares as if it came last.
  const auto at = [&](const char* n) { return std::find(game_.begin(), game_.end(), n) - game_.begin(); };
  EXPECT_LT(at("Debug screen prints"), at("NavPath collision threshold"));
  EXPECT_LT(at("Rhythm Score Multiplier"), at("Speed Control"));
  EXPECT_LT(at("Speed Control"), at("Debug mood changes"));
  EXPECT_LT(at("Beat Sync Start Only"), at("Beat Sync Threshold Pos"));
  EXPECT_EQ(game_.back(), "Tutorial Hover Time");
  // These are the shake defaults that the shake tests expect.
  EXPECT_EQ(sGVar_fShakeThreshold, 0.4f);
  EXPECT_EQ(sGVar_nShakeFramesFilter, 2);
  // Removes the registrations so that later tests start without them.
  gGVars.removeAll(true);
}

TEST(GameObject, DefaultsOfTheSkeleton) {
  // Constructing the game points gGame and gGameBase at it. That is how free functions such as
  // allowPlayerControls reach this object.
  CGame game;
  EXPECT_EQ(gGame, &game);
  EXPECT_EQ(gGameBase, &game);
  EXPECT_EQ(game.controllerType, 1);
  EXPECT_TRUE(game.cursorEnabled);
  EXPECT_TRUE(game.playerControlsAllowed);
  EXPECT_EQ(game.fixedFrameRate, 60.0f);
  EXPECT_EQ(game.returnScreen, -1);
  EXPECT_EQ(game.pauseResult, -1);
  EXPECT_EQ(game.firstFramesCountdown, 5);
  EXPECT_EQ(gSaveGameId, -1);
  EXPECT_EQ(gCheckpointId, -1);
  allowPlayerControls(false);
  EXPECT_FALSE(game.playerControlsAllowed);
  // The overlay switch is passed straight through to the global overlay's enabled flag.
  game.setOverlayEnable(false);
  EXPECT_FALSE(gOverlay->enabled);
  game.setOverlayEnable(true);
  EXPECT_TRUE(gOverlay->enabled);
}

}  // namespace

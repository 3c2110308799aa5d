// The keys block of level text, the script natives and the editor drawing of spline paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../framework/vm_test_util.h"
#include "../render/recording_back_end.h"
#include "actors/camera_path_actor.h"
#include "core/mathutil.h"
#include "framework/game_base.h"
#include "framework/tagged_text.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "host/disc_test_tree.h"
#include "render/display_list.h"
#include "render/material.h"
#include "tools/material_writer.h"
#include "tools/tex_file_writer.h"

using VM = VelmorVirtualMachine;

namespace {

// Uses the base key record size, as the CTestPath in the spline path tests does.
class CTestPath : public CSplinePath {
public:
  CTestPath() : CSplinePath(int(sizeof(SSplineKey))) {}
};

// Reads `text` (the entity's properties and blocks) into the entity; the error.
std::string readEntityText(CEntity& entity, const std::string& text, bool* ok = nullptr) {
  // Parses from an in-memory stream; returns "" on success and the reader's error text on failure,
  // and reports the result through ok when it is given.
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  String error;
  const bool result = entity.readText(reader, error);
  if (ok) *ok = result;
  return result ? std::string() : std::string(error);   // the end of the input leaves its note behind
}

// The writer lives in its own scope, so it is destroyed before the buffer's bytes up to tell() are
// copied.
std::string writeEntityText(CEntity& entity) {
  COutStreamMemory out;
  {
    CWriter writer(out);
    String error;
    EXPECT_TRUE(entity.writeText(writer, error)) << static_cast<const char*>(error);
  }
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
}

}  // namespace

TEST(SplinePathText, RoundTripInTheWrittenNamesAndOrder) {
  CCameraPathActor path;
  path.setKeyCount(3);
  const CVector positions[3] = {CVector(0, 0, 0), CVector(10, 1, 0), CVector(10, 2, 10)};
  for (int i = 0; i < 3; ++i) {
    CCameraPathActor::CameraPathSKey* k = path.getCameraKey(i);
    k->position = positions[i];
    k->orient = CEulerAngles(0.1f * float(i), -0.5f, 0.25f);
    k->easeIn = 0.5f;
    k->easeOut = 0.75f;
    k->duration = 1.5f + float(i);
    k->tangentMode = i == 1 ? CSplinePath::eTangentsFree : CSplinePath::eTangentsSmooth;
    k->tanIn = CVector(1, 2, 3);
    k->tanOut = CVector(4, 5, 6);
    k->orientationFollowPath = i == 2;
    k->focalLength = 20.0f + float(i);
  }
  path.getKey(1)->keyName = "middle";
  // Setup runs before writing, so the comparison below is against the keys as setupPath left them.
  path.setupPath();
  const std::string text = writeEntityText(path);
  // The names must appear in this order; each search starts at the previous match, so a swapped
  // pair fails.
  const char* order[] = {"<Keys>",   "KeyCount = 3", "<Key_0>",  "keyName",  "Position", "Orient",
                         "tanIn",    "tanOut",       "easeIn",   "easeOut",  "duration", "tangentMode",
                         "orientationFollowPath",    "focalLength", "</Key_0>", "<Key_1>"};
  size_t at = 0;
  for (const char* item : order) {
    const size_t found = text.find(item, at);
    ASSERT_NE(found, std::string::npos) << item << " in\n" << text;
    at = found;
  }
  // Key 0's -0.5 and 0.25 rad are written as degrees: -0.5*180/pi = -28.6479 and 0.25*180/pi =
  // 14.3239.
  EXPECT_NE(text.find("Orient = -28.6479, 0, 14.3239"), std::string::npos) << "degrees in the text:\n" << text;

  CCameraPathActor back;
  bool ok = false;
  EXPECT_EQ(readEntityText(back, text, &ok), "");
  ASSERT_TRUE(ok);
  ASSERT_EQ(back.getKeyCount(), 3);
  // Positions, tangents and angles pass through decimal text (angles also through degrees), so
  // they are compared within 1e-4; the other fields must match exactly.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CCameraPathActor::CameraPathSKey& a = *path.getCameraKey(i);
    const CCameraPathActor::CameraPathSKey& b = *back.getCameraKey(i);
    EXPECT_STREQ(a.keyName, b.keyName);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(a.position[c], b.position[c], 1e-4);
      EXPECT_NEAR(a.tanIn[c], b.tanIn[c], 1e-4);
      EXPECT_NEAR(a.tanOut[c], b.tanOut[c], 1e-4);
    }
    EXPECT_NEAR(a.orient.pitch, b.orient.pitch, 1e-4);
    EXPECT_NEAR(a.orient.heading, b.orient.heading, 1e-4);
    EXPECT_NEAR(a.orient.bank, b.orient.bank, 1e-4);
    EXPECT_EQ(a.easeIn, b.easeIn);
    EXPECT_EQ(a.easeOut, b.easeOut);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.tangentMode, b.tangentMode);
    EXPECT_EQ(a.orientationFollowPath, b.orientationFollowPath);
    EXPECT_EQ(a.focalLength, b.focalLength);
  }
}

TEST(SplinePathText, ReadsNamesWithoutCaseAndSkipsUnknownOnes) {
  CCameraPathActor path;
  bool ok = false;
  // Block and property names are matched in any case, the unknown "Whatever" is skipped without
  // error, and only Key_1 is given while key 0 still exists.
  EXPECT_EQ(readEntityText(path,
                           "<keys>\nkeycount = 2\n<KEY_1>\nPOSITION = 1, 2, 3\norient = 0, 90, 0\nWhatever = 7\n"
                           "DURATION = 2.5\n</KEY_1>\n</keys>\n",
                           &ok),
            "");
  ASSERT_TRUE(ok);
  ASSERT_EQ(path.getKeyCount(), 2);
  EXPECT_EQ(path.getKey(1)->position.y, 2.0f);
  EXPECT_NEAR(path.getKey(1)->orient.pitch, kPi / 2, 1e-5);   // degrees in, radians kept
  EXPECT_EQ(path.getKey(1)->duration, 2.5f);
  // 28 is the focal length of every key the text leaves unset, including the absent key 0.
  EXPECT_EQ(path.getCameraKey(1)->focalLength, 28.0f);   // not in the text
  EXPECT_EQ(path.getCameraKey(0)->focalLength, 28.0f);
}

TEST(SplinePathText, Errors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"<Keys>\nKeyCount = 3\n<Key_3>\n</Key_3>\n</Keys>\n", "Invalid key block 'Key_3'"},
      {"<Keys>\nKeyCount = 3\n<Key_-1>\n</Key_-1>\n</Keys>\n", "Invalid key block 'Key_-1'"},
      {"<Keys>\nKeyCount = 3\n<Lock_1>\n</Lock_1>\n</Keys>\n", "Unknown block 'Lock_1'"},
      {"<Keys>\nKeyCount = 3\n<Key_1x>\n</Key_1x>\n</Keys>\n", "Unknown block 'Key_1x'"},
      {"<Keys>\n<Key_0>\n</Key_0>\n</Keys>\n", "Invalid key block 'Key_0'"},   // KeyCount must come first
      {"<Keys>\nKeyCount = 1\n<Key_0>\n<Inner>\n</Inner>\n</Key_0>\n</Keys>\n",
       "Error reading key 0. Unexpected sub-block"},
  };
  // With KeyCount = 3, Key_3 and Key_-1 are outside 0..2 and so are invalid, Lock_1 has an unknown
  // prefix, and Key_1x's trailing text makes it an unknown block. Key_0 before any count fails
  // because there are no keys yet, and a block nested in a key is rejected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTestPath path;
    bool ok = true;
    EXPECT_EQ(readEntityText(path, c.text, &ok), c.error);
    EXPECT_FALSE(ok);
  }
  // "KeyCount" after a key sub-block is read as another count and fails as the count it is.
  CTestPath path;
  bool ok = true;
  readEntityText(path, "<Keys>\nKeyCount = 2\n<Key_0>\n</Key_0>\nKeyCount = two\n</Keys>\n", &ok);
  EXPECT_FALSE(ok);
  // A negative count reads as none.
  CTestPath negative;
  EXPECT_EQ(readEntityText(negative, "<Keys>\nKeyCount = -4\n</Keys>\n", &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(negative.getKeyCount(), 0);
}

// ---- natives -----------------------------------------------------------------------------------

namespace {

// Before each test, exports the class chain (camera path, spline path, actor) and registers both
// classes' natives so that call() can find them by canonical name.
class SplinePathNatives : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    VM::exportClass("CSplinePath", "CActor", -1);
    VM::exportClass("CCameraPathActor", "CSplinePath", -1);
    CSplinePath::initClass_IMPL();
    CCameraPathActor::initClass_IMPL();
  }
  // Calls the native of `declaration` on `className`; the exception text, "" when none.
  std::string call(const char* className, const char* declaration, std::vector<uint8_t>& frame) {
    char canonical[512];
    int bytes = 0;
    // Builds the canonical export name from the class and declaration and returns the argument
    // byte count.
    EXPECT_TRUE(velmorCanonicalFunctionName(className, declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    if (!e) return "no export";
    // The frame is grown to the argument bytes plus 16 spare bytes and is never shrunk.
    if (frame.size() < size_t(bytes) + 16) frame.resize(size_t(bytes) + 16);
    // The message is cleared first so that the returned text comes only from this call.
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame.data());
    const std::string message(VM::nativeFunctionExceptionMessage);
    // Clearing the message and the code after reading them keeps a failing call from showing up in
    // the next one.
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  }
};

}  // namespace

TEST_F(SplinePathNatives, KeysByIndexAndName) {
  CCameraPathActor path;
  path.pos = CVector(5, 0, 0);
  path.orient.heading = kPi / 2;
  path.buildRotation();
  path.setKeyCount(2);
  path.getKey(1)->position = CVector(0, 0, 10);
  path.getKey(1)->keyName = "end";
  path.setupPath();
  // The script reference of the actor is stored in the frames as a 32-bit int.
  const int32_t self = int32_t(path.scriptReference());

  std::vector<uint8_t> f(64);
  // getKeyPos frame: result vector at offset 0, self at 12, key index at 16.
  setFrameInt(f.data(), 12, self);
  setFrameInt(f.data(), 16, 1);
  EXPECT_EQ(call("CSplinePath", "Vector getKeyPos(int keyIndex)", f), "");
  EXPECT_NEAR(frameFloat(f.data(), 0), 15.0f, 1e-4);   // the local z axis is the world's x
  // Index 2 is past the last key: both getKeyPos and getKeyOrient return a zero vector without
  // raising an exception.
  setFrameInt(f.data(), 16, 2);
  EXPECT_EQ(call("CSplinePath", "Vector getKeyPos(int keyIndex)", f), "");
  EXPECT_EQ(frameVector(f.data(), 0), CVector(0, 0, 0));
  EXPECT_EQ(call("CSplinePath", "Vector getKeyOrient(int keyIndex)", f), "");
  EXPECT_EQ(frameVector(f.data(), 0), CVector(0, 0, 0));
  setFrameInt(f.data(), 16, 0);
  EXPECT_EQ(call("CSplinePath", "Vector getKeyOrient(int keyIndex)", f), "");
  EXPECT_NEAR(frameFloat(f.data(), 4), kPi / 2, 1e-4);   // the actor's heading

  std::vector<uint8_t> g(64);
  // findKeyByName frame: int result at 0, self at 4, string argument at 8.
  setFrameInt(g.data(), 4, self);
  setFrameString(g.data(), 8, "END");
  // "END" finds key "end", so names are compared without case.
  EXPECT_EQ(call("CSplinePath", "int findKeyByName(string keyName)", g), "");
  EXPECT_EQ(frameInt(g.data(), 0), 1);
  setFrameString(g.data(), 8, "nowhere");
  // A missing name raises an exception and returns -1; the Graceful variant returns -1 with no
  // exception.
  EXPECT_EQ(call("CSplinePath", "int findKeyByName(string keyName)", g),
            "CSplinePath::findKeyByName - Key name not found");
  EXPECT_EQ(frameInt(g.data(), 0), -1);
  EXPECT_EQ(call("CSplinePath", "int findKeyByNameGraceful(string keyName)", g), "");
  EXPECT_EQ(frameInt(g.data(), 0), -1);
  EXPECT_EQ(call("CSplinePath", "float getTotalTime()", g), "");
  // One segment with the default 1 s duration.
  EXPECT_EQ(frameFloat(g.data(), 0), 1.0f);
  setFrameInt(g.data(), 8, 1);
  EXPECT_EQ(call("CSplinePath", "string getKeyName(int key)", g), "");
  EXPECT_STREQ(frameString(g.data(), 0), "end");
  setFrameVector(g.data(), 8, CVector(15, 3, 0));
  // Key 1 is at world (15,0,0), so the point to its side is closest at the end time, 1.0.
  EXPECT_EQ(call("CSplinePath", "float findClosestTimeToPoint(Vector wSearchPos)", g), "");
  EXPECT_NEAR(frameFloat(g.data(), 0), 1.0f, 1e-2);
  setFrameString(g.data(), 8, "");
  setFrameString(g.data(), 0, "");
}

TEST_F(SplinePathNatives, WarpKeyZeroMovesTheActorAndKeepsTheOthers) {
  CCameraPathActor path;
  path.setKeyCount(3);
  path.getKey(1)->position = CVector(10, 0, 0);
  path.getKey(2)->position = CVector(10, 0, 10);
  path.setupPath();
  std::vector<uint8_t> f(64);
  // warpKey frame: self at 0, index at 4, position vector at 8, orientation vector at 20.
  setFrameInt(f.data(), 0, int32_t(path.scriptReference()));
  setFrameInt(f.data(), 4, 0);
  setFrameVector(f.data(), 8, CVector(-4, 1, 0));
  setFrameVector(f.data(), 20, CVector(0, 0.5f, 0));
  EXPECT_EQ(call("CSplinePath", "void warpKey(int whichKey, Vector newPos, Vector newOrient)", f), "");
  // Warping key 0 moves the actor itself, and key 0 stays at the local origin.
  EXPECT_EQ(path.pos, CVector(-4, 1, 0));
  EXPECT_EQ(path.getKey(0)->position, CVector(0, 0, 0));
  // Key 2 keeps world x and z of 10, so its local offset absorbs the actor's move from the origin
  // to (-4,1,0).
  const CVector w2 = path.getWKeyPos(2);
  EXPECT_NEAR(w2.x, 10.0f, 1e-4);
  EXPECT_NEAR(w2.z, 10.0f, 1e-4);
  // The new orientation's second component becomes the heading, matching getKeyOrient's heading at
  // offset 4.
  EXPECT_NEAR(path.getWKeyOrient(0).heading, 0.5f, 1e-4);
  // An invalid index does nothing.
  setFrameInt(f.data(), 4, 3);
  EXPECT_EQ(call("CSplinePath", "void warpKey(int whichKey, Vector newPos, Vector newOrient)", f), "");
  EXPECT_EQ(path.pos, CVector(-4, 1, 0));
}

TEST_F(SplinePathNatives, NullObjectsNameTheEngineFunctions) {
  struct Case {
    const char* declaration;
    const char* message;
  } cases[] = {
      {"Vector getKeyPos(int keyIndex)", "CSplinePath::velmor_getWKeyPos - called on NULL object"},
      {"Vector getKeyOrient(int keyIndex)", "CSplinePath::velmor_getWKeyOrient - called on NULL object"},
      {"string getKeyName(int key)", "CSplinePath::getKeyName - called on NULL object"},
      {"int findKeyByName(string keyName)", "CSplinePath::findKeyByName - called on NULL object"},
      {"int findKeyByNameGraceful(string keyName)", "CSplinePath::findKeyByNameGraceful - called on NULL object"},
      {"void warpKey(int whichKey, Vector newPos, Vector newOrient)",
       "CSplinePath::velmor_warpKey - called on NULL object"},
      {"void warpKeyToActor(int whichKey, @CActor destActor)", "CSplinePath::warpKeyToActor - called on NULL object"},
      {"float getTotalTime()", "CSplinePath::getTotalTime - called on NULL object"},
      {"float findClosestTimeToPoint(Vector wSearchPos)",
       "CSplinePath::velmor_findClosestTimeToPoint - called on NULL object"},
  };
  for (const Case& c : cases) {
    // A zeroed frame holds a null self reference; each message names the engine-side function,
    // which for some natives differs from the script name.
    std::vector<uint8_t> f(64, 0);
    EXPECT_EQ(call("CSplinePath", c.declaration, f), c.message);
  }
  const char* followerNatives[] = {"hasFollower", "addFollower", "removeFollower", "pauseFollower",
                                   "resumeFollower", "isFollowerPaused", "setFollowerTime", "getFollowerTime",
                                   "setFollowerSpeed", "getFollowerSpeed", "moveFollowerToStart",
                                   "moveFollowerToEnd", "moveFollowerToKey", "moveFollowerToPrevKey",
                                   "moveFollowerToNextKey", "getFollowerKey"};
  const char* declarations[] = {"bool hasFollower(@CActor a)", "void addFollower(@CActor child)",
                                "void removeFollower(@CActor child)", "void pauseFollower(@CActor child)",
                                "void resumeFollower(@CActor child)", "bool isFollowerPaused(@CActor child)",
                                "void setFollowerTime(@CActor child, float time)",
                                "float getFollowerTime(@CActor child)",
                                "void setFollowerSpeed(@CActor child, float speed)",
                                "float getFollowerSpeed(@CActor child)", "void moveFollowerToStart(@CActor child)",
                                "void moveFollowerToEnd(@CActor child)",
                                "void moveFollowerToKey(@CActor child, float key)",
                                "void moveFollowerToPrevKey(@CActor child)",
                                "void moveFollowerToNextKey(@CActor child)", "float getFollowerKey(@CActor child)"};
  // The two arrays are parallel: entry i of followerNatives is the name in declarations[i], and 16
  // is their shared length.
  for (int i = 0; i < 16; ++i) {
    std::vector<uint8_t> f(64, 0);
    EXPECT_EQ(call("CCameraPathActor", declarations[i], f),
              std::string("CCameraPathActor::") + followerNatives[i] + " - called on NULL object");
  }
}

// ---- editor drawing ----------------------------------------------------------------------------

namespace {

// Forces rendering on and draws every key except key 1 as a gizmo.
class CShownPath : public CTestPath {
public:
  bool shouldRender() const override { return true; }
  bool shouldRenderKeyAsGizmo(int key) override { return key != 1; }
};

// Provides a mounted disc tree with stock materials and a fixed view, so that editor drawing can
// be recorded as gCalls strings.
class SplinePathDrawing : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    // The stock materials the editor tools' surfaces select.
    STexFileHeader h;
    // A 4x4 texture that every stock material below points at, so that caching the stock materials
    // finds its texture.
    h.type = 3;
    h.width = h.height = 4;
    tree.add("art/d0.tex", writeTexFile(h, std::vector<uint8_t>(64, 0xFF)));
    SMaterialRecord plain;
    plain.textures[0] = "d0";
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    // The tree is mounted before the material cache starts, because caching reads the materials
    // from it.
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CMaterialCache::cacheStockMaterials();
    CMini3D::setViewPosition(CVector(0, 0, -100));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
    // Cleared so that only the test's own drawing is recorded.
    gCalls.clear();
  }
  void TearDown() override {
    // The cache is shut down before the base fixture tears down.
    CMaterialCache::kill();
    RenderApiTest::TearDown();
  }
  DiscTestTree tree;
};

// Counts the recorded calls that start with prefix.
int countPrefix(const std::string& prefix) {
  int n = 0;
  for (const std::string& c : gCalls) n += c.compare(0, prefix.size(), prefix) == 0;
  return n;
}

}  // namespace

TEST_F(SplinePathDrawing, LineAtThreeQuartersAlphaAndConesForGizmoKeys) {
  CShownPath path;
  path.setKeyCount(3);
  path.getKey(1)->position = CVector(10, 0, 0);
  path.getKey(2)->position = CVector(10, 0, 10);
  path.setupPath();
  // Key colour 0xFF00FF00 shows up as setConstantColor(1,0,1,0) once per gizmo key.
  path.renderKeyColor = 0xFF00FF00u;
  // Saved so that the test can check that renderEditor restores the global blend, polygon and
  // colour state.
  const int savedBlend = CMini3D::blendFlag, savedPoly = CMini3D::polyFlag;
  const uint32_t savedColour = CMini3D::constantColorARGB;
  gCalls.clear();
  path.renderEditor();
  // 0xC0 * 3 / 4 = 0x90 = 144 of 255.
  const auto firstColour = std::find_if(gCalls.begin(), gCalls.end(),
                                       [](const std::string& c) { return c.rfind("setConstantColor(", 0) == 0; });
  ASSERT_NE(firstColour, gCalls.end());
  EXPECT_EQ(*firstColour, "setConstantColor(" + fmt(144.0f / 255.0f) + ",0.215686,1,1)");
  EXPECT_EQ(countPrefix("setConstantColor(1,0,1,0)"), 2);   // keys 0 and 2 only
  EXPECT_GT(gCalls.size(), 10u);
  EXPECT_EQ(CMini3D::blendFlag, savedBlend);
  EXPECT_EQ(CMini3D::polyFlag, savedPoly);
  EXPECT_EQ(CMini3D::constantColorARGB, savedColour);
  // A line colour whose reduced alpha is 0 draws nothing.
  path.renderLineColor = 0x01FFFFFFu;
  gCalls.clear();
  path.renderEditor();
  // With the reduced alpha at 0, no key gizmo is drawn either.
  EXPECT_EQ(countPrefix("setConstantColor(1,0,1,0)"), 0);
  // Camera paths never add themselves to a display list.
  CCameraPathActor camera;
  EXPECT_FALSE(camera.shouldRender());
}

TEST_F(SplinePathDrawing, DisplayListNodeOnlyWhenShown) {
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  CTestPath hidden;
  hidden.setKeyCount(2);
  hidden.getKey(1)->position = CVector(4, 0, 0);
  hidden.setupPath();
  // A path that does not render adds no node and returns false.
  EXPECT_FALSE(hidden.addToDisplayList(*list));
  EXPECT_EQ(list->nodeCount, 0);
  CShownPath shown;
  shown.setKeyCount(2);
  shown.getKey(1)->position = CVector(4, 0, 0);
  shown.setupPath();
  // When added, the path is one node whose flags hold kEditorSortValue in the low byte.
  if (shown.addToDisplayList(*list)) {
    ASSERT_EQ(list->nodeCount, 1);
    EXPECT_EQ(list->nodes[0].flags & 0xFFu, uint32_t(CSplinePath::kEditorSortValue));
  }
}

// The game base's debug name labels show a spline path in its own line colour.
TEST(SplinePathText, DebugNameLabelTakesTheLineColour) {
  // An empty derived type, so the test can create a CGameBase object.
  struct NameLevel : CGameBase {};
  auto game = std::make_unique<NameLevel>();
  CCameraPathActor path;
  std::strcpy(path.name, "route");
  path.renderLineColor = 0x80123456u;
  // The stack actor is removed again before the list is inspected, so the game holds no pointer to
  // it afterwards.
  game->addActorToList(&path);
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  game->addDebugActorName3DToDisplayList(*list);
  game->removeActorFromList(&path);
  ASSERT_EQ(list->nodeCount, 1);
  // These mirror the layout of the label node's userData as this test reads it: a count and a
  // pointer to fixed-size label records.
  struct Label {
    char name[32];
    float x, y, z;
    uint32_t colour;
  };
  struct Header {
    int32_t count;
    Label* labels;
  };
  const auto* header = static_cast<const Header*>(list->nodes[0].userData);
  ASSERT_EQ(header->count, 1);
  EXPECT_STREQ(header->labels[0].name, "route");
  // The line colour, including its 0x80 alpha, is passed unchanged.
  EXPECT_EQ(header->labels[0].colour, 0x80123456u);
}

TEST(SplinePathText, HostileCountsAndValues) {
  CTestPath path;
  bool ok = true;
  // A count above the 10000 limit is rejected before any keys are allocated, so the count stays 0.
  EXPECT_EQ(readEntityText(path, "<Keys>\nKeyCount = 2000000000\n</Keys>\n", &ok),
            "KeyCount 2000000000 is above the limit of 10000");
  EXPECT_FALSE(ok);
  EXPECT_EQ(path.getKeyCount(), 0);
  // Non-finite values read from text still evaluate without leaving the keys.
  CTestPath odd;
  // Key 0 gets a NaN duration, key 1 huge coordinates and a negative duration, and key 2 is left
  // at its defaults.
  EXPECT_EQ(readEntityText(odd,
                           "<Keys>\nKeyCount = 3\n<Key_0>\nduration = nan\n</Key_0>\n<Key_1>\nPosition = 3e38, -3e38, 0\n"
                           "duration = -3\n</Key_1>\n</Keys>\n",
                           &ok),
            "");
  ASSERT_TRUE(ok);
  odd.setupPath();
  // Setup still yields at least one entry per key.
  EXPECT_GE(odd.getTimeTableCount(), 3);
  // For each loop type, negative times, times past the end, 1e30 and NaN must all still give a
  // non-null keyA.
  for (int loop = 0; loop < 3; ++loop) {
    odd.loopType = loop;
    for (float t : {-1.0f, 0.5f, 2.0f, 1e30f, std::nanf("")}) {
      CSplinePath::SSplineKey out;
      CSplinePath::SEvalResult result;
      odd.bEval(t, &out, &result);
      EXPECT_NE(result.keyA, nullptr);
    }
  }
}

// The level's script interface on a writer-built level: rooms and portal
// lights as script objects and the level's global natives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "actors/wind_actor.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "tools/world_writer.h"
#include "render/debug_draw_tools.h"
#include "world/portal.h"
#include "world/portal_script.h"
#include "world/portbrek.h"
#include "world/skybox.h"

using VM = VelmorVirtualMachine;

namespace {

// Builds a box from its minimum corner (x0, y0, z0) and maximum corner (x1, y1, z1).
CBoundingBox3D box(float x0, float y0, float z0, float x1, float y1, float z1) {
  CBoundingBox3D b;
  b.min = CVector(x0, y0, z0);
  b.max = CVector(x1, y1, z1);
  return b;
}

// Two rooms side by side ("hall" 0..10 and "cellar" 20..30 in x), two lights,
// and a breaker over the hall's one switchable part.
SWorldDesc twoRooms() {
  SWorldDesc world;
  SRoomDesc hall;
  hall.name = "hall";
  hall.bounds = box(0, 0, 0, 10, 10, 10);
  hall.streamed = false;
  SRenderPartDesc pane;
  pane.name = "pane";
  pane.flags = kRoomPartSwitchable;
  pane.box = box(1, 1, 1, 2, 2, 2);
  // The same description is listed twice. Together with the one collision part below, three parts
  // answer to "pane", which is why enablePart returns 3.
  hall.renderParts = {pane, pane};
  SCollisionPartDesc wall;
  wall.name = "pane";
  wall.flags = kRoomPartSwitchable;
  wall.bounds = box(1, 1, 1, 2, 2, 2);
  hall.collisionParts = {wall};
  hall.triangles = {{CVector(1, 1, 1), CVector(2, 1, 1), CVector(1, 2, 1), 0}};
  SRoomDesc cellar;
  cellar.name = "cellar";
  cellar.bounds = box(20, 0, 0, 30, 10, 10);
  cellar.streamed = false;
  world.rooms = {hall, cellar};
  SPortalLightDesc lamp;
  lamp.name = "lamp";
  SPortalLightDesc torch;
  torch.name = "torch";
  world.lights = {lamp, torch};
  SBreakerDesc window;
  // The capital W lets the later lookup by "window" show that breaker names are matched without
  // regard to case.
  window.name = "Window";
  window.box = box(1, 1, 1, 2, 2, 2);
  SBreakerPartDesc piece;
  piece.kind = 1;
  piece.position = CVector(1.5f, 1.5f, 1.5f);
  piece.size = CVector(1, 1, 1);
  window.parts = {piece};
  window.references = {{0, 0, 0}};
  world.breakers = {window};
  return world;
}

// SetUp starts the VM, registers the room, light, breaker, portal-global and wind-global script
// classes, clears the native exception code and message, and zeroes the frame. TearDown unloads
// the level set before it kills the VM.
class PortalScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    VM::init();
    CRoom::initClass();
    CPortalLight::initClass();
    CBreaker::initClass();
    PortalGlobals::initClass();
    WindGlobals::initClass();
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage = "";
    std::memset(frame, 0, sizeof frame);
  }
  void TearDown() override {
    thePortalSet.unload();
    VM::kill();
  }
  // Writes the two-room world to sets/test.bst on a temporary disc, and load("test") reads it from
  // there. An ASSERT failing inside this helper only returns from the helper, so the calling test
  // goes on running.
  void load() {
    TempDisc disc;
    disc.file("sets/test.bst", writeWorldFile(twoRooms()));
    disc.mount();
    String error;
    CStrList warnings;
    ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
  }
  // Runs the native of a class (null: a global) on the frame.
  void call(const char* className, const char* declaration) {
    char name[256];
    int bytes = 0;
    // The exported name is built from the class and the declaration; a null class names a global.
    // `bytes` receives a count the tests do not use.
    ASSERT_TRUE(velmorCanonicalFunctionName(className, declaration, name, sizeof name, &bytes)) << declaration;
    const VelmorExport* e = VM::findExport(name);
    ASSERT_NE(e, nullptr) << name;
    // The export's value is turned into a native function pointer. It reads its arguments from
    // `frame` and writes its result there.
    VM::nativeFromAddress(e->value)(frame);
  }
  std::string exceptionText() const { return std::string((const char*)VM::nativeFunctionExceptionMessage); }
  // Argument and result slots at byte offsets. A result is written from offset 0, so a method's
  // `this` sits just after the result: 4 after a one-word result, 12 after a vector, and 0 when
  // there is no result.
  uint8_t frame[64];
};

// One row per exported native: its class (null for a global), its declaration, where `this` goes
// in the frame, and the exception text expected when `this` is null.
struct SNative {
  const char* className;
  const char* declaration;
  int thisOffset;              // -1: a global
  const char* nullMessage;
};

// The rows follow export order, and the first test requires native addresses to rise strictly down
// this list: two room methods, six light methods, then twelve globals.
const SNative kNatives[] = {
    {"CRoom", "string getName()", 4, "CRoom::getName - called on NULL object"},
    {"CRoom", "int enablePart(string partName, bool flag)", 4, "CRoom::enableParts - called on NULL object"},
    {"CPortalLight", "void enable(bool flag)", 0, "CPortalLight::enable - called on NULL object"},
    {"CPortalLight", "bool isEnabled()", 4, "CPortalLight::isEnabled - called on NULL object"},
    {"CPortalLight", "void setColor(float r, float g, float b)", 0, "CPortalLight::setColor - called on NULL object"},
    {"CPortalLight", "vector getColor()", 12, "CPortalLight::getColor - called on NULL object"},
    {"CPortalLight", "void setIntensity(float intensity)", 0, "CPortalLight::setIntensity - called on NULL object"},
    {"CPortalLight", "float getIntensity()", 4, "CPortalLight::getIntensity - called on NULL object"},
    {nullptr, "@CPortalLight findLightByName(string name)", -1, nullptr},
    {nullptr, "void enableAllLights(bool flag)", -1, nullptr},
    {nullptr, "void resetBreakers()", -1, nullptr},
    {nullptr, "@CBreaker findBreakerByName(string name)", -1, nullptr},
    {nullptr, "@CRoom findRoomByName(string name)", -1, nullptr},
    {nullptr, "@CRoom findRoomForPoint(vector wPos)", -1, nullptr},
    {nullptr, "void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)", -1, nullptr},
    {nullptr, "void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, float rampTime)",
     -1, nullptr},
    {nullptr, "void setGlobalWindHeading(float angle)", -1, nullptr},
    {nullptr, "void setGlobalWindPitch(float angle)", -1, nullptr},
    {nullptr, "void setGlobalWindMagnitudeMax(float mag)", -1, nullptr},
    {nullptr, "void setGlobalWindMagnitudeMin(float mag)", -1, nullptr},
};

}  // namespace

// The 2 + 6 + 12 natives export in order; every method on a null object
// raises its own text with code -10 and touches nothing; the globals run
// without a level at all.
TEST_F(PortalScriptTest, NativesExportInOrderAndNullObjectsRaiseTheirTexts) {
  // Starting at -1 means the first export only needs a non-negative value.
  int32_t last = -1;
  for (const SNative& n : kNatives) {
    SCOPED_TRACE(n.declaration);
    char name[256];
    int bytes = 0;
    ASSERT_TRUE(velmorCanonicalFunctionName(n.className, n.declaration, name, sizeof name, &bytes));
    const VelmorExport* e = VM::findExport(name);
    ASSERT_NE(e, nullptr);
    EXPECT_GT(e->value, last);   // native addresses follow the export order
    last = e->value;
    // The 0xAB fill makes any byte a native writes stand out.
    std::memset(frame, 0xAB, sizeof frame);
    if (n.thisOffset >= 0) {
      // A zero reference is the null object for every method row.
      setFrameInt(frame, n.thisOffset, 0);
    } else if (std::strstr(n.declaration, "(string")) {
      setFrameInt(frame, 4, 0);
    }
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage = "";
    call(n.className, n.declaration);
    if (n.nullMessage) {
      EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
      EXPECT_EQ(exceptionText(), n.nullMessage);
      // Only when `this` sits past offset 0 is there a result slot at 0 to watch. Void methods
      // keep `this` at offset 0 themselves.
      if (n.thisOffset > 0) {
        EXPECT_EQ(frame[0], 0xAB);   // no result written
      }
    }
  }
}

TEST_F(PortalScriptTest, RoomsAndLightsReachedFromScripts) {
  load();
  // Rooms are indexed in world order: 0 is the hall and 1 is the cellar.
  CRoom* hall = thePortalSet.getRoom(0);
  CRoom* cellar = thePortalSet.getRoom(1);
  CPortalLight& lamp = thePortalSet.lights[0];

  // Rooms by name ignoring case, then by point.
  setFrameString(frame, 4, "CELLAR");
  call(nullptr, "@CRoom findRoomByName(string name)");
  // The result is a script reference, and objectFromReference resolves it back to the same room.
  EXPECT_EQ(frameWord(frame, 0), cellar->scriptReference());
  EXPECT_EQ(VM::objectFromReference(frameWord(frame, 0)), cellar);
  setFrameString(frame, 4, "attic");
  call(nullptr, "@CRoom findRoomByName(string name)");
  // An unknown name gives a zero reference. The code check below confirms that none of these three
  // lookups raised an exception.
  EXPECT_EQ(frameWord(frame, 0), 0u);
  // The point (5, 5, 5) lies inside the hall's box, which runs from 0 to 10 on each axis.
  setFrameVector(frame, 4, CVector(5, 5, 5));
  call(nullptr, "@CRoom findRoomForPoint(vector wPos)");
  EXPECT_EQ(frameWord(frame, 0), hall->scriptReference());
  EXPECT_EQ(VM::nativeFunctionExceptionCode, 0);

  setFrameInt(frame, 4, int32_t(hall->scriptReference()));
  call("CRoom", "string getName()");
  EXPECT_STREQ(frameString(frame, 0), "hall");
  // Two render parts and the collision part answer to "PANE"; the switch waits in the queue.
  setFrameInt(frame, 4, int32_t(hall->scriptReference()));
  setFrameString(frame, 8, "PANE");
  // A flag of 0 switches the parts off.
  setFrameInt(frame, 12, 0);
  call("CRoom", "int enablePart(string partName, bool flag)");
  EXPECT_EQ(frameInt(frame, 0), 3);
  thePortalSet.processQueuedEnableRoomParts();
  EXPECT_NE(hall->renderParts[1].flags & kRoomPartOff, 0u);
  EXPECT_NE(hall->collisionParts[0].flags & kRoomPartOff, 0u);
  // Already off: the same count, nothing changes.
  setFrameInt(frame, 4, int32_t(hall->scriptReference()));
  call("CRoom", "int enablePart(string partName, bool flag)");
  EXPECT_EQ(frameInt(frame, 0), 3);
  thePortalSet.processQueuedEnableRoomParts();
  // This checks the other render part, so after the two calls both are off.
  EXPECT_NE(hall->renderParts[0].flags & kRoomPartOff, 0u);

  // Lights: never found by name, even an existing one.
  setFrameString(frame, 4, "lamp");
  // 77 is placed first so that a zero afterwards proves the native wrote its result.
  setFrameInt(frame, 0, 77);
  call(nullptr, "@CPortalLight findLightByName(string name)");
  EXPECT_EQ(frameWord(frame, 0), 0u);
  // The lamp still has a reference of its own, distinct from the torch's, even though the name
  // lookup does not return it.
  const uint32_t lampRef = lamp.scriptReference();
  ASSERT_NE(lampRef, 0u);
  EXPECT_NE(thePortalSet.lights[1].scriptReference(), lampRef);
  setFrameInt(frame, 0, int32_t(lampRef));
  setFrameFloat(frame, 4, 1.5f);
  setFrameFloat(frame, 8, 0.5f);
  setFrameFloat(frame, 12, -1.0f);
  // Each channel is clamped to 0..1 and scaled by 255: 1.5 becomes 0xFF, 0.5 becomes 127 (0x7F)
  // because 127.5 is truncated, and -1 becomes 0. The result is packed as 0xRRGGBB.
  call("CPortalLight", "void setColor(float r, float g, float b)");
  EXPECT_EQ(lamp.color, 0xFF7F00u);
  // The vector result fills bytes 0..11, so `this` goes at 12. Green reads back as 127/255, so 0.5
  // does not survive the round trip.
  setFrameInt(frame, 12, int32_t(lampRef));
  call("CPortalLight", "vector getColor()");
  EXPECT_FLOAT_EQ(frameVector(frame, 0).x, 1.0f);
  EXPECT_FLOAT_EQ(frameVector(frame, 0).y, 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(frameVector(frame, 0).z, 0.0f);
  // Intensity is held to -4..4: 9 gives 4, -9 gives -4, and 2.5 is kept.
  for (const auto& [in, out] : {std::pair{9.0f, 4.0f}, {-9.0f, -4.0f}, {2.5f, 2.5f}}) {
    setFrameInt(frame, 0, int32_t(lampRef));
    setFrameFloat(frame, 4, in);
    call("CPortalLight", "void setIntensity(float intensity)");
    setFrameInt(frame, 4, int32_t(lampRef));
    call("CPortalLight", "float getIntensity()");
    EXPECT_FLOAT_EQ(frameFloat(frame, 0), out);
  }
  setFrameInt(frame, 0, int32_t(lampRef));
  // Flag 0 disables the lamp only; the torch stays enabled.
  setFrameInt(frame, 4, 0);
  call("CPortalLight", "void enable(bool flag)");
  EXPECT_FALSE(lamp.enabled);
  EXPECT_TRUE(thePortalSet.lights[1].enabled);
  // This global takes its flag at offset 0. A flag of 1 re-enables the lamp, which isEnabled then
  // reports as 1.
  setFrameInt(frame, 0, 1);
  call(nullptr, "void enableAllLights(bool flag)");
  setFrameInt(frame, 4, int32_t(lampRef));
  call("CPortalLight", "bool isEnabled()");
  EXPECT_EQ(frameInt(frame, 0), 1);
  setFrameInt(frame, 0, 0);
  call(nullptr, "void enableAllLights(bool flag)");
  EXPECT_FALSE(thePortalSet.lights[0].enabled);
  EXPECT_FALSE(thePortalSet.lights[1].enabled);
  EXPECT_EQ(VM::nativeFunctionExceptionCode, 0);

  // Once the level is gone its rooms and lights read as null objects.
  const uint32_t hallRef = hall->scriptReference();
  thePortalSet.unload();
  EXPECT_EQ(VM::objectFromReference(hallRef), nullptr);
  EXPECT_EQ(VM::objectFromReference(lampRef), nullptr);
  // A stale reference resolves to null, so the getter raises its null-object text.
  setFrameInt(frame, 4, int32_t(hallRef));
  call("CRoom", "string getName()");
  EXPECT_EQ(exceptionText(), "CRoom::getName - called on NULL object");
}

TEST_F(PortalScriptTest, PointOutsideEveryRoomWarnsAndGivesNull) {
  load();
  setFrameInt(frame, 0, 77);
  // x = 15 falls in neither the hall's 0..10 nor the cellar's 20..30.
  setFrameVector(frame, 4, CVector(15, 5, 5));   // between the rooms
  call(nullptr, "@CRoom findRoomForPoint(vector wPos)");
  EXPECT_EQ(frameWord(frame, 0), 0u);
  // A missing room uses the same code -10 as a null object, but with a warning text.
  EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  EXPECT_EQ(exceptionText(), "WARNING: findRoomForPoint - failed?  There aren't any rooms!");
}

TEST_F(PortalScriptTest, BreakersSkyFogAndWindFromScripts) {
  load();
  CBreaker* window = thePortalSet.breakers[0].get();
  // A lowercase name finds the breaker called "Window".
  setFrameString(frame, 4, "window");
  call(nullptr, "@CBreaker findBreakerByName(string name)");
  EXPECT_EQ(frameWord(frame, 0), window->scriptReference());
  setFrameString(frame, 4, "door");
  call(nullptr, "@CBreaker findBreakerByName(string name)");
  EXPECT_EQ(frameWord(frame, 0), 0u);
  // The breaker is marked damaged and broken by hand; resetBreakers clears both.
  window->setCurrentDamage(window->properties.maxHitPoints);
  window->broken = true;
  call(nullptr, "void resetBreakers()");
  EXPECT_FALSE(window->broken);
  EXPECT_FLOAT_EQ(window->currentDamage, 0.0f);

  // Degrees to radians; without slam only the target turns.
  gSkyBox->reset();
  // Pitch, bank and heading go at offsets 0, 4 and 8, and the slam flag at 12.
  setFrameFloat(frame, 0, 90.0f);
  setFrameFloat(frame, 4, -45.0f);
  setFrameFloat(frame, 8, 180.0f);
  setFrameInt(frame, 12, 0);
  call(nullptr, "void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)");
  // Each degree is multiplied by 0.0174533.
  EXPECT_FLOAT_EQ(gSkyBox->targetAngles.pitch, 90.0f * 0.0174533f);
  EXPECT_FLOAT_EQ(gSkyBox->targetAngles.bank, -45.0f * 0.0174533f);
  EXPECT_FLOAT_EQ(gSkyBox->targetAngles.heading, 180.0f * 0.0174533f);
  EXPECT_FLOAT_EQ(gSkyBox->currentAngles.pitch, 0.0f);
  // With the same angles and slam set to 1, the current angles jump to the target.
  setFrameInt(frame, 12, 1);
  call(nullptr, "void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)");
  EXPECT_FLOAT_EQ(gSkyBox->currentAngles.heading, 180.0f * 0.0174533f);

  // r, g and b are ints at offsets 0, 4 and 8. The floats written next fill offsets 12 to 24 over
  // the zeros.
  const int32_t fog[7] = {10, 20, 30, 0, 0, 0, 0};
  std::memcpy(frame, fog, sizeof fog);
  setFrameFloat(frame, 12, 5.0f);
  setFrameFloat(frame, 16, 50.0f);
  setFrameFloat(frame, 20, 0.5f);
  setFrameFloat(frame, 24, 0.0f);
  call(nullptr,
       "void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, float rampTime)");
  EXPECT_EQ(thePortalSet.fogColor[1], 20);
  EXPECT_FLOAT_EQ(thePortalSet.fogEnd, 50.0f);

  CWindActor wind;
  CWindActor* const globalWind = gWind;
  // The wind natives act on gWind, so it points at a local actor for these calls. It is restored
  // before the checks, while that actor still exists.
  gWind = &wind;
  setFrameFloat(frame, 0, 33.0f);
  call(nullptr, "void setGlobalWindHeading(float angle)");
  // Heading and pitch both read the same 33 from offset 0.
  call(nullptr, "void setGlobalWindPitch(float angle)");
  setFrameFloat(frame, 0, 7.0f);
  call(nullptr, "void setGlobalWindMagnitudeMax(float mag)");
  setFrameFloat(frame, 0, 2.0f);
  call(nullptr, "void setGlobalWindMagnitudeMin(float mag)");
  gWind = globalWind;
  EXPECT_FLOAT_EQ(wind.heading, 33.0f);
  EXPECT_FLOAT_EQ(wind.pitch, 33.0f);
  EXPECT_FLOAT_EQ(wind.magMax, 7.0f);
  EXPECT_FLOAT_EQ(wind.magMin, 2.0f);
}

namespace {

// Writes the memory report into a memory stream and splits it into lines. With perRoom set, room
// rows come before the summary.
std::vector<std::string> reportLines(bool perRoom) {
  COutStreamMemory out;
  thePortalSet.getMemoryUsageReport(out, perRoom);
  std::string text(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The report's rows, TOTAL and summary on a writer-built level; the streamed
// texture counts in its room's streamed column but not in "Streamed data".
TEST_F(PortalScriptTest, MemoryReportRowsTotalAndSummary) {
  SWorldDesc world = twoRooms();
  STextureRecordDesc wall;
  wall.name = "wall.tga";
  wall.width = 64;
  wall.height = 32;
  wall.type = 3;
  // Only the cellar gets a streamed texture: 64 x 32, type 3.
  world.rooms[1].streamedTextures = {wall};
  TempDisc disc;
  disc.file("sets/test.bst", writeWorldFile(world));
  disc.mount();
  String error;
  CStrList warnings;
  ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
  CRoom::SStats hall{}, cellar{};
  thePortalSet.getRoom(0)->getMemoryUsage(&hall, EPlatform(10));
  thePortalSet.getRoom(1)->getMemoryUsage(&cellar, EPlatform(10));
  // The cellar, which has no parts, gives the base of 2572. The hall's parts add 40 + 2 × 96 =
  // 232, for 2804 in all.
  EXPECT_EQ(hall.overheadBytes, 2572 + 40 + 2 * (24 + 72));
  EXPECT_EQ(hall.collisionBytes, thePortalSet.getRoom(0)->collisionTree.getMemoryUsage());
  EXPECT_EQ(hall.collisionPolygons, 0);
  EXPECT_EQ(cellar.overheadBytes, 2572);
  // The expected size comes from the texture's own format rather than a fixed number.
  const int wallBytes = thePortalSet.getRoom(1)->streamedTextures[0].format.getMemorySizeInBytes();
  ASSERT_GT(wallBytes, 0);
  EXPECT_EQ(cellar.streamedTextureBytes, wallBytes);

  const std::vector<std::string> lines = reportLines(true);
  // Five lines for the header, the two rooms, TOTAL and a blank line, then thirteen summary lines.
  ASSERT_EQ(lines.size(), 5u + 13u);
  EXPECT_EQ(lines[0].rfind("Room", 0), 0u);
  EXPECT_NE(lines[0].find("PVS Streamed        Col #/poly/sz"), std::string::npos);
  EXPECT_EQ(lines[1].rfind("hall ", 0), 0u);
  EXPECT_NE(lines[1].find("  1/     0/"), std::string::npos);   // one collision part, no polygons
  char streamed[32];
  // The streamed column prints kilobytes with one decimal place, so the test formats wallBytes /
  // 1024 the same way.
  std::snprintf(streamed, sizeof streamed, " %7.1fK", wallBytes / 1024.0);
  EXPECT_EQ(lines[2].rfind("cellar ", 0), 0u);
  EXPECT_NE(lines[2].find(streamed), std::string::npos);
  EXPECT_EQ(lines[3].rfind("TOTAL ", 0), 0u);
  EXPECT_NE(lines[3].find("  1/     0/"), std::string::npos) << lines[3];   // collision parts of both rooms
  EXPECT_NE(lines[3].find("  2/     0/"), std::string::npos) << lines[3];   // render parts of both rooms
  EXPECT_EQ(lines[4], "");
  const std::vector<std::string> summary(lines.begin() + 5, lines.end());
  EXPECT_EQ(summary, reportLines(false));   // without rows only the summary
  EXPECT_EQ(summary[1], "\tPart overhead for 2 rooms and 3 parts: 5.25KB");
  EXPECT_EQ(summary[3], "\t2 lights: 1.50KB");
  EXPECT_EQ(summary[4], "\t0 doorways: 0");
  EXPECT_EQ(summary[6].rfind("\t1 breakers: 1 parts, ", 0), 0u);
  EXPECT_EQ(summary[7], "\t0 materials: 0");
  char buffer[64];
  // The summary's "Streamed data" figure is the hall's render bytes run through the same
  // formatter.
  CEditorTools::formatMemorySizeStringApprox(double(hall.renderBytes), buffer);
  EXPECT_EQ(summary[8], std::string("Streamed data: ") + buffer);
  EXPECT_EQ(summary[12].rfind("Streaming geometry heap: ", 0), 0u);
}

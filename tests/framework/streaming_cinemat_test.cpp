// Streamed cinematics over a generated disc: every version caches, cues,
// plays and applies roots, bones, the camera and room masks, then stops;
// header errors; cue bounds; the stop native near the end; camera cuts;
// the cache limit; the play stall on held disc reads; the "_cin" chunks; the
// nine natives from an assembled script; the cursor following its sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "anim/instance_fixture.h"
#include "../platform/sound_fixture.h"
#include "core/fatal_trap.h"
#include "core/memory_stream.h"
#include "core/scratch_memory.h"
#include "core/string_utils.h"
#include "entity_test_classes.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "framework/streaming_cinemat.h"
#include "game/game_view.h"
#include "host/os/os_time.h"
#include "render/mini3d.h"
#include "tools/streaming_cinemat_writer.h"
#include "tools/velmor_assembler.h"
#include "world/portal.h"
#include "world/portbrek.h"

using VM = VelmorVirtualMachine;

namespace {

// Used only to turn degrees into radians for the camera-cut rows.
constexpr float kPi = 3.14159265358979323846f;

// A test actor that exposes a deformable model for bone poses and records each cinematic apply and
// whether it was the last one.
class CSkinnedActor : public CTestActor {
public:
  CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
  void onCinematApplied(bool last) override {
    ++applied;
    lastSeen = last;
  }
  CDeformableModelInstance model;
  int applied = 0;
  bool lastSeen = false;
};

std::vector<std::string> gLines;
// Collected through gRedTextEcho so tests can look for warning text with lineContains().
void captureLine(const char* channel, const char* text) { gLines.push_back(std::string(channel) + ": " + text); }

int gSleeps = 0;
int gReleaseAfter = 0;   // sleeps before held reads are let go (0: never)
void countSleep(OSTime ticks) {
  // Every stall sleep is expected to be 5 ms; any other duration fails the test at that point.
  EXPECT_EQ(ticks, kOSTimerClock / 200);   // 5 ms
  // Held reads are let go on the gReleaseAfter-th sleep; because the count is pre-incremented, a
  // value of 0 never matches.
  if (++gSleeps == gReleaseAfter) hostDiscHoldReads(false);
  // Waiting for the disc after each sleep lets released reads land before the code under test
  // checks again.
  hostDiscWaitIdle();
}

// A case-insensitive hash with seed 0, the same form the bone table uses, so "head" and "spine"
// match the hero's bones.
int32_t boneHash(const char* name) { return computeStringHashIgnoreCase(name, 0); }

// Elements "camera", "hero" (bones head with a wrong hint, spine, one no
// bone has) and "door"; frame k: camera at x = 0.1 k, heading 0.01 k, focal
// (1.5 + 0.1 k) x 2048; hero at z = 0.2 k, its head at y = 2 + k; door at
// y = 0.5 k.
SStreamingCinematFile makeFile(int version, int frames) {
  // Version 9 adds a source list; tests that change the version after this call keep whatever this
  // version produced.
  SStreamingCinematFile f;
  f.version = uint16_t(version);
  f.fps = 30.0f;
  if (version == 9) {
    f.sourceFlag = 1;
    f.sources = {"c:\\maya\\scene.mb", "c:\\maya\\hero.mb"};
  }
  // The header mask 0x02 marks room 1 on cue, which the first test checks before any frame is
  // applied.
  f.roomMask[0] = 0x02;
  f.elements = {{"camera", {}, {}},
                {"hero", {uint32_t(boneHash("head")), uint32_t(boneHash("spine")), 0x1234567u}, {7, 1, 0}},
                {"door", {}, {}}};
  for (int k = 0; k < frames; ++k) {
    SCinematFrameDesc fr = blankCinematFrame(f);
    // For k = 2 this is 1.7 × 2048 = 3481.6, stored as 3481; the field-of-view check uses the same
    // truncation.
    fr.focal = uint16_t((1.5f + 0.1f * float(k)) * 2048.0f);
    // Every frame's mask 0x05 marks rooms 0 and 2 and clears room 1, which differs from the header
    // mask.
    fr.roomMask[0] = 0x05;
    fr.samples[0][0].position[0] = 0.1f * float(k);
    fr.samples[0][0].angles[1] = cinematAngle(0.01f * float(k));
    fr.samples[1][0].position[2] = 0.2f * float(k);
    fr.samples[1][1].position[1] = 2.0f + float(k);   // head bone
    fr.samples[1][2].position[1] = 1.0f;              // spine where it rests
    fr.samples[2][0].position[1] = 0.5f * float(k);
    f.frames.push_back(fr);
  }
  return f;
}

class StreamingCinemat : public instance_fixture::InstanceTest {
protected:
  void SetUp() override {
    // Scratch memory is created once for the whole process and kept across tests.
    if (!gScratchMemory) initScratchMemory();
    InstanceTest::SetUp();
    registerTestEntityClasses();
    VM::init();
    CinematGlobals::initClass();
    // A level name is needed for elements to resolve; one test clears it to see them stay
    // unresolved.
    std::strcpy(game.levelName, "level1");
    std::strcpy(hero.name, "hero");
    std::strcpy(door.name, "door");
    // hero and door go into the game's actor list so the cinematic can find its "hero" and "door"
    // elements by name.
    bind(hero.model, "hero");
    game.addActorToList(&hero);
    game.addActorToList(&door);
    // Sixteen rooms give room masks two bytes, rooms 0 to 15, which the room-mask test uses.
    gPortalSet->allocRoomMemory(16);
    auto breaker = std::make_unique<CBreaker>();
    std::strcpy(breaker->name, "crate");
    gPortalSet->breakers.push_back(std::move(breaker));
    gMainView = &view;
    gLines.clear();
    gRedTextEcho = captureLine;
    gSleeps = gReleaseAfter = 0;
    // The previous hook is saved so TearDown can restore it, and so the sound test can put it back
    // while the audio kit starts.
    previousSleep = hostSetSleepHook(countSleep);
  }
  void TearDown() override {
    // The cache is emptied first, while the disc, hooks and view it may still touch are in place.
    resetStreamingCinematCache();
    hostDiscResetTroubles();
    hostSetSleepHook(previousSleep);
    gRedTextEcho = nullptr;
    gMainView = nullptr;
    gPortalSet->breakers.clear();
    gPortalSet->freeRoomMemory();
    gPortalSet->cinematicPlaying = false;
    game.removeActorFromList(&hero);
    game.removeActorFromList(&door);
    hero.model.setModelPtr(nullptr);
    // A leftover native exception would otherwise show up in the next test's exception() calls.
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage = "";
    VM::kill();
    InstanceTest::TearDown();
  }
  void addCinemat(const std::string& name, const SStreamingCinematFile& f) {
    tree.add("cinemats/" + name + ".cinemat", writeStreamingCinematFile(f));
    // The tree is remounted after each add, so the new file becomes visible to
    // cacheStreamingCinemat.
    ASSERT_TRUE(tree.mount());
  }
  // Cues, lets the reads in and plays from the cued position.
  CStreamingCinemat* cueAndPlay(const char* name, float at = 0.0f) {
    EXPECT_TRUE(cacheStreamingCinemat(name));
    cueStreamingCinemat(name, at);
    // Waiting here lets the cued frames arrive, so play starts without stalling on the disc.
    hostDiscWaitIdle();
    playStreamingCinemat(name, -1.0f);
    CStreamingCinemat* c = findStreamingCinemat(name);
    EXPECT_NE(c, nullptr);
    return c;
  }
  std::string exception() {
    // Reading the message also clears it, so each check sees only the exception raised since the
    // previous one.
    std::string text = VM::nativeFunctionExceptionCode ? std::string(VM::nativeFunctionExceptionMessage) : "";
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage = "";
    return text;
  }
  bool lineContains(const char* text) const {
    for (const std::string& l : gLines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  CGameBase game;
  CSkinnedActor hero;
  CTestActor door;
  CGameView view;
  HostSleepHook previousSleep = nullptr;
};

}  // namespace

TEST_F(StreamingCinemat, EveryVersionPlaysRootsBonesCameraAndRoomsThenStops) {
  // Versions 8, 9 and 10 share one file layout except the version-9 source list, and each must
  // behave the same from cache to stop.
  for (int version : {8, 9, 10}) {
    SCOPED_TRACE(version);
    const std::string name = "v" + std::to_string(version);
    const SStreamingCinematFile f = makeFile(version, 10);
    addCinemat(name, f);
    view.fieldOfView = 28.0f;
    ASSERT_TRUE(cacheStreamingCinemat(name.c_str()));
    // The lookup is given the upper-case extension, while caching used the bare name.
    CStreamingCinemat* c = findStreamingCinemat((name + ".CINEMAT").c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->hasCamera);
    EXPECT_EQ(c->frameSize, streamingCinematFrameSize(f));
    EXPECT_EQ(c->elements[0].kind, CStreamingCinemat::eElement_Camera);
    EXPECT_EQ(c->elements[1].kind, CStreamingCinemat::eElement_Skinned);
    EXPECT_EQ(c->elements[2].kind, CStreamingCinemat::eElement_Actor);
    // Ten frames at 30 fps span nine intervals, so the duration is 9/30 s.
    EXPECT_FLOAT_EQ(c->duration(), 9.0f / 30.0f);

    cueStreamingCinemat(name.c_str(), 0.0f);
    EXPECT_EQ(c->state, CStreamingCinemat::eState_Cued);
    // Cueing applies the header mask 0x02, marking room 1 before any frame is seen.
    EXPECT_TRUE(gPortalSet->getRoom(1)->neededByCinematic);   // the header's mask
    hostDiscWaitIdle();
    playStreamingCinemat(name.c_str(), -1.0f);
    EXPECT_EQ(exception(), "");
    ASSERT_EQ(c->state, CStreamingCinemat::eState_Playing);
    EXPECT_TRUE(view.streamedCamera);
    EXPECT_TRUE(gPortalSet->cinematicPlaying);
    EXPECT_TRUE(c->textureIOSuspended);
    EXPECT_TRUE(hero.flags & CActorBase::eFlag_CinematControl);

    // Half way between frames 2 and 3.
    processStreamingCinemats(2.5f / 30.0f);
    applyStreamingCinemats();
    EXPECT_NEAR(view.position.x, 0.25f, 1e-4f);
    EXPECT_NEAR(view.orientation.heading, 0.025f, 1e-3f);
    // The focal length comes from frame 2 alone, 3481/2048 × 18 and not a blend, on a view whose
    // field of view was set to 28 before.
    EXPECT_FLOAT_EQ(view.fieldOfView, 18.0f * float(uint16_t(1.7f * 2048.0f)) / 2048.0f);
    EXPECT_TRUE(view.cinematicFocal);
    // At cursor 2.5 frames: hero z = 0.2 × 2.5 = 0.5 and door y = 0.5 × 2.5 = 1.25, both
    // interpolated.
    EXPECT_NEAR(hero.pos.z, 0.5f, 1e-4f);
    EXPECT_NEAR(door.pos.y, 1.25f, 1e-4f);
    // Bone 2 holds frame 2's head at y = 2 + 2 = 4, though the root positions between frames 2 and
    // 3 are blended.
    EXPECT_NEAR(hero.model.getBoneOrgInBodySpace(2).y, 4.0f, 1e-4f);   // frame 2's head, not interpolated
    // The file's hint of 7 is wrong, so the head is found by its hash at bone 2, and that index is
    // what the part keeps.
    EXPECT_EQ(c->elements[1].parts[0].hint, 2);                          // found by hash, hint kept
    EXPECT_TRUE(gPortalSet->getRoom(0)->neededByCinematic);              // the frame's mask 0x05
    EXPECT_FALSE(gPortalSet->getRoom(1)->neededByCinematic);
    EXPECT_TRUE(gPortalSet->getRoom(2)->neededByCinematic);
    EXPECT_TRUE(lineContains("Cannot match cinemat bone to hero bone on name hash 19088743"));
    EXPECT_EQ(hero.applied, 1);
    EXPECT_FALSE(hero.lastSeen);

    // The cursor reaches the duration: stopped, frame 9 never applied.
    // Each step's read-ahead lands before the next, however busy the machine:
    // a read still in flight would hold the cursor.
    for (int i = 0; i < 20 && c->state == CStreamingCinemat::eState_Playing; ++i) {
      hostDiscWaitIdle();
      processStreamingCinemats(1.0f / 30.0f);
      applyStreamingCinemats();
    }
    // The run ends idle, and everything set on cue and play is undone: field of view, streamed
    // camera, room flags, texture IO, actor control and stream buffers.
    EXPECT_EQ(c->state, CStreamingCinemat::eState_Idle);
    // The door's last position lies between frame 8's y of 4.0 and the unapplied frame 9's 4.5.
    EXPECT_GT(door.pos.y, 3.9f);
    EXPECT_LT(door.pos.y, 4.5f);
    EXPECT_FLOAT_EQ(view.fieldOfView, 28.0f);
    EXPECT_FALSE(view.streamedCamera);
    EXPECT_FALSE(view.cinematicFocal);
    EXPECT_FALSE(gPortalSet->cinematicPlaying);
    EXPECT_FALSE(gPortalSet->getRoom(0)->neededByCinematic);
    EXPECT_FALSE(c->textureIOSuspended);
    EXPECT_FALSE(hero.flags & CActorBase::eFlag_CinematControl);
    EXPECT_EQ(c->stream, nullptr);
    EXPECT_EQ(streamBufferHeap.usedBytes, 0);
    // The counters are reset so the next version's checks start from zero.
    hero.applied = 0;
    gLines.clear();
  }
}

TEST_F(StreamingCinemat, BrokenHeadersGiveTheirMessages) {
  struct Row {
    const char* name;
    std::function<void(SStreamingCinematFile&)> change;
    const char* message;
  };
  // Each row changes one header field and expects the exact error text; the element and frame
  // overrides claim counts larger than the file holds.
  const Row rows[] = {
      {"old", [](SStreamingCinematFile& f) { f.version = 7; }, "Old streaming cinemat old.cinemat is version 7 (newest is 10)"},
      {"new", [](SStreamingCinematFile& f) { f.version = 11; },
       "Could not load cinemat new.cinemat. Invalid version 11. Corrupt file?"},
      {"none", [](SStreamingCinematFile& f) { f.elements.clear(), f.frames.clear(); },
       "Could not load cinemat none.cinemat. No elements."},
      {"who", [](SStreamingCinematFile& f) { f.elements[2].name = "stranger"; },
       "Could not load cinemat who.cinemat.  Could not find actor/breaker for stranger"},
      {"elements", [](SStreamingCinematFile& f) { f.elementCountOverride = 0x7FFFFFFF; },
       "Could not load cinemat elements.cinemat.  2147483647 elements do not fit in the file."},
      {"frames", [](SStreamingCinematFile& f) { f.frameCountOverride = 0xFFFFFFFF; },
       "Could not load cinemat frames.cinemat.  4294967295 frames do not fit in the file."},
      {"rate", [](SStreamingCinematFile& f) { f.fps = 0.0f; }, "Could not load cinemat rate.cinemat.  Invalid frame rate 0."},
  };
  for (const Row& row : rows) {
    SStreamingCinematFile f = makeFile(10, 3);
    row.change(f);
    addCinemat(row.name, f);
    char error[kCinematErrorSize] = "";
    EXPECT_FALSE(cacheStreamingCinemat(row.name, error));
    EXPECT_STREQ(error, row.message);
    // A failed load leaves nothing in the cache under that name.
    EXPECT_EQ(findStreamingCinemat(row.name), nullptr);
  }
  // Hostile part counts and names: refused before anything is allocated.
  SStreamingCinematFile f = makeFile(10, 1);
  std::vector<uint8_t> bytes = writeStreamingCinematFile(f);
  // Every prefix of a valid file, taken in 3-byte steps from empty, must fail loadHeader and never
  // succeed on cut data.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
    CInStreamMemory in(part.data(), int(part.size()));
    CStreamingCinemat c;
    char error[kCinematErrorSize] = "";
    EXPECT_FALSE(c.loadHeader(in, error, "cut.cinemat")) << cut;
  }
  // A source list longer than the file.
  SStreamingCinematFile listed = makeFile(9, 1);
  std::vector<uint8_t> listedBytes = writeStreamingCinematFile(listed);
  // These bytes are overwritten so the source list claims more than the file contains.
  listedBytes[12] = listedBytes[13] = listedBytes[14] = 0xFF;
  tree.add("cinemats/sources.cinemat", listedBytes);
  ASSERT_TRUE(tree.mount());
  char error[kCinematErrorSize] = "";
  EXPECT_FALSE(cacheStreamingCinemat("sources", error));
  EXPECT_STREQ(error, "Could not load cinemat sources.cinemat.  Source list cut short.");
  // A name with no file fails with the open error, before any header is read.
  EXPECT_FALSE(cacheStreamingCinemat("missing", error));
  EXPECT_STREQ(error, "Could not open cinemat file");
}

TEST_F(StreamingCinemat, WithoutALevelElementsStayUnresolved) {
  // With no level name, no element resolves, not even the camera.
  game.levelName[0] = '\0';
  SStreamingCinematFile f = makeFile(10, 3);
  f.elements[2].name = "anyone";
  addCinemat("early", f);
  ASSERT_TRUE(cacheStreamingCinemat("early"));
  CStreamingCinemat* c = findStreamingCinemat("early.cinemat");
  // No camera element resolves, so the file is treated as having no camera.
  EXPECT_FALSE(c->hasCamera);
  EXPECT_EQ(c->elements[0].kind, CStreamingCinemat::eElement_Unresolved);
  EXPECT_EQ(c->frameSize, streamingCinematFrameSize(f) - 68);
}

TEST_F(StreamingCinemat, CueBoundsAndTheStopNativeNearTheEnd) {
  addCinemat("c", makeFile(10, 10));
  ASSERT_TRUE(cacheStreamingCinemat("c"));
  CStreamingCinemat* c = findStreamingCinemat("c.cinemat");
  // A cursor below 0 is rejected with a script exception and the cinematic stays idle.
  cueStreamingCinemat("c.cinemat", -0.01f);
  EXPECT_EQ(exception(), "Can't cue cinemat 'c.cinemat' - initialCursorPos -0.01 invalid.");
  EXPECT_EQ(c->state, CStreamingCinemat::eState_Idle);
  cueStreamingCinemat("nope", 0.0f);
  EXPECT_EQ(exception(), "Can't cue cinemat 'nope'.  Cinemat wasn't cached.");
  playStreamingCinemat("nope", 0.0f);
  EXPECT_EQ(exception(), "Can't play cinemat 'nope'.  Cinemat wasn't cached.");
  playStreamingCinemat("c.cinemat", -1.0f);
  // Play needs a prior cue; the exception text says so and nothing starts.
  EXPECT_EQ(exception(), "Can't play cinemat 'c.cinemat'.  The cinemat was never cued.");
  // A cursor at the duration is a valid cue position; the last frame alone is ready.
  cueStreamingCinemat("c.cinemat", c->duration());
  EXPECT_EQ(exception(), "");
  EXPECT_EQ(c->state, CStreamingCinemat::eState_Cued);
  hostDiscWaitIdle();
  char reason[kCinematErrorSize];
  // isReadyToPlay returns 1 when ready; the stall test shows 0 while reads are pending and -1 once
  // playing.
  EXPECT_EQ(c->isReadyToPlay(reason), 1);

  // 0.0005 s before the end the stop native does nothing.
  cueStreamingCinemat("c.cinemat", 0.0f);
  hostDiscWaitIdle();
  playStreamingCinemat("c.cinemat", -1.0f);
  ASSERT_EQ(c->state, CStreamingCinemat::eState_Playing);
  // The cursor is set by hand to 0.0005 s before the end to test the stop native's margin.
  c->cursor = c->duration() - 0.0005f;
  std::vector<uint8_t> frame(8, 0);
  // The native reads its string argument from the first word of the 8-byte frame.
  setFrameString(frame.data(), 0, "c.cinemat");
  char canonical[256];
  int bytes = 0;
  ASSERT_TRUE(velmorCanonicalFunctionName(nullptr, "void stopStreamingCinemat(string cinematName)", canonical,
                                          sizeof canonical, &bytes));
  // The native is taken straight from its export, bypassing the VM, so the test can call it on a
  // frame built here.
  VelmorNativeFunction stopNative = VM::nativeFromAddress(VM::findExport(canonical)->value);
  stopNative(frame.data());
  EXPECT_FLOAT_EQ(c->cursor, c->duration() - 0.0005f);
  EXPECT_EQ(c->state, CStreamingCinemat::eState_Playing);
  // With more left it moves to 0.001 s before the end; the next step ends it.
  c->cursor = 0.1f;
  stopNative(frame.data());
  // From 0.1 s the stop moves the cursor to 0.001 s before the end; the following 1/30 s step
  // passes the end and the cinematic goes idle.
  EXPECT_FLOAT_EQ(c->cursor, c->duration() - 0.001f);
  processStreamingCinemats(1.0f / 30.0f);
  EXPECT_EQ(c->state, CStreamingCinemat::eState_Idle);
  // The frame's string slot is set back to null once the native calls are done.
  setFrameString(frame.data(), 0, nullptr);
}

TEST_F(StreamingCinemat, CameraCutsAreNotInterpolated) {
  struct Row {
    float move;      // feet between frames 0 and 1
    float turn;      // radians of heading
    bool smooth;
  };
  // A 1.5-foot move or a 40-degree turn between frames 0 and 1 counts as a cut and holds frame 0;
  // 0.5 feet or 10 degrees blends halfway.
  const Row rows[] = {{1.5f, 0.0f, false}, {0.0f, 40.0f * kPi / 180.0f, false},
                      {0.5f, 0.0f, true},  {0.0f, 10.0f * kPi / 180.0f, true}};
  int n = 0;
  for (const Row& row : rows) {
    SStreamingCinematFile f = makeFile(10, 3);
    // Frames 0 and 1 start from blank camera samples so only the row's move or turn differs
    // between them.
    f.frames[0].samples[0][0] = SCinematSampleDesc();
    f.frames[1].samples[0][0] = SCinematSampleDesc();
    f.frames[1].samples[0][0].position[0] = row.move;
    f.frames[1].samples[0][0].angles[1] = cinematAngle(row.turn);
    const std::string name = "cut" + std::to_string(n++);
    addCinemat(name, f);
    CStreamingCinemat* c = cueAndPlay(name.c_str());
    ASSERT_EQ(c->state, CStreamingCinemat::eState_Playing);
    // Half a frame in, a blended camera is at half the move or turn, and a cut camera is still at
    // frame 0's pose.
    processStreamingCinemats(0.5f / 30.0f);
    applyStreamingCinemats();
    EXPECT_NEAR(view.position.x, row.smooth ? row.move * 0.5f : 0.0f, 1e-3f) << name;
    EXPECT_NEAR(view.orientation.heading, row.smooth ? row.turn * 0.5f : 0.0f, 1e-3f) << name;
    // The rest of the elements follow the same t.
    EXPECT_NEAR(door.pos.y, row.smooth ? 0.25f : 0.0f, 1e-4f) << name;
    c->stop();
  }
}

TEST_F(StreamingCinemat, RoomMaskBytesOfZeroLeaveTheirRooms) {
  SStreamingCinematFile f = makeFile(10, 3);
  // The whole 64-byte mask is cleared, and then only byte 1 gets a bit.
  std::memset(f.roomMask, 0, 64);
  f.roomMask[1] = 0x01;
  addCinemat("rooms", f);
  // Rooms 0, 3, 9 and 12 are marked beforehand so the test can see which the cue leaves and which
  // it clears.
  for (int r : {0, 3, 9, 12}) gPortalSet->getRoom(r)->neededByCinematic = true;
  ASSERT_TRUE(cacheStreamingCinemat("rooms"));
  cueStreamingCinemat("rooms", 0.0f);
  EXPECT_TRUE(gPortalSet->getRoom(0)->neededByCinematic);   // byte 0 is 0: untouched
  EXPECT_TRUE(gPortalSet->getRoom(3)->neededByCinematic);
  // Byte 1 covers rooms 8 to 15: its 0x01 marks room 8 and clears rooms 9 to 15.
  EXPECT_TRUE(gPortalSet->getRoom(8)->neededByCinematic);   // 0x01: flags the first
  EXPECT_FALSE(gPortalSet->getRoom(9)->neededByCinematic);  // and clears the other seven
  EXPECT_FALSE(gPortalSet->getRoom(12)->neededByCinematic);
}

TEST_F(StreamingCinemat, TheSixtyFifthEntryFindsTheCacheFull) {
  const SStreamingCinematFile f = makeFile(10, 2);
  // kStreamingCinematCacheSize + 1 files, e0 to e64, give one more than the cache can hold.
  for (int i = 0; i <= kStreamingCinematCacheSize; ++i)
    tree.add("cinemats/e" + std::to_string(i) + ".cinemat", writeStreamingCinematFile(f));
  ASSERT_TRUE(tree.mount());
  for (int i = 0; i < kStreamingCinematCacheSize; ++i) ASSERT_TRUE(cacheStreamingCinemat(("e" + std::to_string(i)).c_str()));
  char error[kCinematErrorSize] = "";
  EXPECT_FALSE(cacheStreamingCinemat("e64", error));
  EXPECT_STREQ(error, "Streaming cinemat cache full.  (Size is 64)");
  // A name already cached still returns true on a full cache rather than being refused.
  EXPECT_TRUE(cacheStreamingCinemat("e3"));   // a cached one still answers
  // A "_cin" chunk on a full cache is ignored quietly.
  const std::vector<uint8_t> bytes = writeStreamingCinematFile(f);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  packageHandler__cin(0, "extra.cin", in);
  EXPECT_EQ(gStreamingCinematCount, kStreamingCinematCacheSize);
  EXPECT_EQ(findStreamingCinemat("extra.cinemat"), nullptr);
}

TEST_F(StreamingCinemat, PackageChunksLoadAndACorruptOneIsFatal) {
  const std::vector<uint8_t> bytes = writeStreamingCinematFile(makeFile(9, 4));
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  // A chunk named "intro.anim" is cached as "intro.cinemat": the extension is replaced.
  packageHandler__cin(0, "intro.anim", in);
  CStreamingCinemat* c = findStreamingCinemat("intro.cinemat");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->frameCount, 4);
  CInStreamMemory again(bytes.data(), int(bytes.size()));
  // A second chunk whose name is already cached adds nothing, so the count stays at 1.
  packageHandler__cin(0, "intro", again);   // a known name is left alone
  EXPECT_EQ(gStreamingCinematCount, 1);
  SStreamingCinematFile old = makeFile(10, 2);
  old.version = 6;
  const std::vector<uint8_t> oldBytes = writeStreamingCinematFile(old);
  CInStreamMemory oldIn(oldBytes.data(), int(oldBytes.size()));
  // A chunk with an outdated version is fatal, unlike the error-string path, and caches nothing.
  EXPECT_EQ(fatalMessageOf([&] { packageHandler__cin(0, "old.cin", oldIn); }),
            "Old streaming cinemat old.cinemat is version 6 (newest is 10)");
  EXPECT_EQ(gStreamingCinematCount, 1);
}

TEST_F(StreamingCinemat, PlayStallsOnTheDrivenClockUntilTwoFramesArrive) {
  addCinemat("slow", makeFile(10, 10));
  ASSERT_TRUE(cacheStreamingCinemat("slow"));
  // Reads are held so the cue cannot land and the cinematic is not ready yet.
  hostDiscHoldReads(true);
  cueStreamingCinemat("slow", 0.0f);
  CStreamingCinemat* c = findStreamingCinemat("slow");
  char reason[kCinematErrorSize];
  EXPECT_EQ(c->isReadyToPlay(reason), 0);
  EXPECT_STREQ(reason,
               "The data has not been read from disk yet.  You didn't cue the cinemat far enough in advance.");
  // Play stalls with 5 ms sleeps; on the third, countSleep releases the reads and play proceeds.
  gReleaseAfter = 3;
  playStreamingCinemat("slow", -1.0f);
  EXPECT_EQ(gSleeps, 3);
  EXPECT_EQ(c->state, CStreamingCinemat::eState_Playing);
  EXPECT_EQ(c->isReadyToPlay(reason), -1);
  EXPECT_STREQ(reason, "The cinemat is already playing");
  c->stop();

  // The disc file is shorter than the chunk that was cached: its frames can
  // never arrive, and play gives up instead of stalling for ever.
  const std::vector<uint8_t> whole = writeStreamingCinematFile(makeFile(10, 10));
  CInStreamMemory in(whole.data(), int(whole.size()));
  packageHandler__cin(0, "short.cin", in);
  // The disc copy is 100 bytes shorter than the chunk, so its last frames are never read.
  tree.add("cinemats/short.cinemat", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size()) - 100));
  ASSERT_TRUE(tree.mount());
  CStreamingCinemat* s = findStreamingCinemat("short.cinemat");
  gSleeps = 0;
  gReleaseAfter = 0;
  // Cueing at the duration needs the last frame, which lies in the missing tail.
  cueStreamingCinemat("short.cinemat", s->duration());
  hostDiscWaitIdle();
  // play(false) is called on the object directly; it gives up within two sleeps and leaves the
  // cinematic cued.
  s->play(false);
  EXPECT_EQ(s->state, CStreamingCinemat::eState_Cued);
  EXPECT_LE(gSleeps, 2);
}

TEST_F(StreamingCinemat, ScriptsDriveItThroughTheNineNatives) {
  addCinemat("intro", makeFile(10, 10));
  // Strings: 0 "intro", 1 "nope"; results from data offset 64.
  std::string listing = ".data 256\n.string \"intro\"\n.string \"nope\"\n";
  // Lays out arguments the same way as the sound test: from fp[20] when there is a result,
  // otherwise fp[16], one word each.
  auto call = [&](const std::string& declaration, bool result, std::vector<std::string> args) {
    std::string code;
    int word = result ? 20 : 16;
    for (const std::string& a : args) {
      code += "MOV fp[" + std::to_string(word) + "], " + a + "\n";
      word += 4;
    }
    code += "CALL #N\"" + declaration + "\", zero, #16\n";
    return code;
  };
  // static so the non-capturing use inside keep sees the same counter; it is reset so indices
  // start at 0 for this test.
  static int results = 0;
  results = 0;
  // Each keep() copies the latest return word into the next result slot, counted in the order of
  // the // N notes.
  auto keep = [&]() { return "MOV [D\"__t_data\"+" + std::to_string(64 + 4 * results++) + "], fp[16]\n"; };
  const std::string intro = "[D\"__t_data\"+0]", nope = "[D\"__t_data\"+4]";
  auto f = [](float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    char text[16];
    std::snprintf(text, sizeof text, "#0x%X", bits);
    return std::string(text);
  };
  listing += ".export C first \"void first()\"\nfirst:\n";
  listing += call("bool cacheStreamingCinemat(string)", true, {intro}) + keep();                 // 0
  listing += call("bool cacheStreamingCinemat(string)", true, {nope}) + keep();                  // 1
  listing += call("float streamingCinematGetDuration(string)", true, {intro}) + keep();          // 2
  listing += call("void cueStreamingCinemat(string,float)", false, {intro, f(0.1f)});
  listing += call("bool isStreamingCinematPlaying(string)", true, {intro}) + keep();              // 3
  listing += "RET\n";
  listing += ".export C second \"void second()\"\nsecond:\n";
  listing += call("void playStreamingCinemat(string,float)", false, {intro, f(0.2f)});
  listing += call("bool isStreamingCinematPlaying(string)", true, {intro}) + keep();              // 4
  listing += call("float streamingCinematGetFrame(string)", true, {intro}) + keep();             // 5
  listing += call("void restartStreamingCinemat(string)", false, {intro});
  listing += call("float streamingCinematGetFrame(string)", true, {intro}) + keep();             // 6
  listing += call("void stopStreamingCinemat(string)", false, {intro});
  listing += call("float streamingCinematGetFrame(string)", true, {nope}) + keep();              // 7
  listing += call("bool cacheStreamingCinematAndAudio(string,string)", true, {intro, nope}) + keep();  // 8
  listing += call("bool cacheStreamingCinematAndAudio(string,string)", true, {nope, intro}) + keep();  // 9
  listing += "RET\n";
  listing += ".export C third \"void third()\"\nthird:\n";
  listing += call("void cueStreamingCinemat(string,float)", false, {nope, f(0.0f)});
  listing += "RET\n__init:\n RET\n.export C __init \"void __t_init()\"\n";
  std::string object, error;
  ASSERT_TRUE(velmorAssemble(listing, object, error)) << error;
  String loadError;
  VelmorProgram* program = VM::createProgram("t", nullptr, loadError);
  ASSERT_NE(program, nullptr) << loadError;
  CInStreamMemory in(object.data(), int(object.size()));
  ASSERT_TRUE(program->loadFromStream(in, loadError)) << loadError;
  auto run = [&](const char* function) {
    String runError;
    int index = VM::createThread((std::string("void ") + function + "()").c_str(), 0, program, runError);
    EXPECT_GE(index, 0) << runError;
    // -99 marks a thread that could not be created, a code distinct from any run result checked
    // here.
    return index < 0 ? -99 : VM::processThreadSynchronously(index, runError);
  };
  auto result = [&](int i) {
    int32_t v;
    std::memcpy(&v, VM::data + program->dataOffset + 64 + 4 * i, 4);
    return v;
  };
  auto resultF = [&](int i) {
    float v;
    std::memcpy(&v, VM::data + program->dataOffset + 64 + 4 * i, 4);
    return v;
  };
  EXPECT_EQ(run("first"), 1);
  EXPECT_EQ(result(0), 1);
  EXPECT_EQ(result(1), 0);
  // Result 2 is the duration: ten frames at 30 fps give 9/30 = 0.3 s.
  EXPECT_FLOAT_EQ(resultF(2), 0.3f);
  EXPECT_EQ(result(3), 0);
  CStreamingCinemat* c = findStreamingCinemat("intro");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->state, CStreamingCinemat::eState_Cued);
  hostDiscWaitIdle();
  EXPECT_EQ(run("second"), 1);
  EXPECT_EQ(result(4), 1);
  // Result 5: playing from 0.2 s puts the cursor at 0.2 × 30 = 6 frames; restart then returns it
  // to frame 0 for result 6.
  EXPECT_NEAR(resultF(5), 6.0f, 1e-4f);   // 0.2 s at 30 frames per second
  EXPECT_FLOAT_EQ(resultF(6), 0.0f);
  // Stop leaves the cursor 0.001 s before the end; the cinematic is still cached.
  EXPECT_NEAR(c->cursor, c->duration() - 0.001f, 1e-6f);
  EXPECT_FLOAT_EQ(resultF(7), 0.0f);
  // Result 8 is true for a cached cinematic paired with an audio name that finds no sound; result
  // 9 is false because the cinematic name is not cached.
  EXPECT_EQ(result(8), 1);   // cached; its audio name finds no sound
  EXPECT_EQ(result(9), 0);
  // Cueing an uncached name raises the native exception, and the run returns -10 instead of 1.
  EXPECT_EQ(run("third"), -10);
}

TEST_F(StreamingCinemat, WithASoundTheCursorFollowsItsPlaybackTime) {
  addCinemat("voiced", makeFile(10, 30));
  CStreamingCinemat* c = cueAndPlay("voiced");
  ASSERT_EQ(c->state, CStreamingCinemat::eState_Playing);
  // A running sound whose kit reports no position yet: the sound's time (0)
  // wins over the frame time, however long the frame took.
  c->soundInstance.playingID = 77;
  processStreamingCinemats(0.5f);
  EXPECT_FLOAT_EQ(c->cursor, 0.0f);
  // Once the sound is released, the frame time drives the cursor, moving it by the 0.5 s step.
  c->soundInstance.release();
  processStreamingCinemats(0.5f);
  EXPECT_FLOAT_EQ(c->cursor, 0.5f);
  resetStreamingCinematCache();

  // A real sound of half a second on the audio stand-in, under a cinematic
  // of two: the cursor follows the sound, then runs on from where the sound
  // left it to the cinematic's end, never back.
  for (const char* bank : {"Global", "Global_VO"})
    tree.add(kPlatform + bank + ".bnk", CSoundBankWriter(bank).bytes());
  tree.add(kLanguage + "Init.bnk", CSoundBankWriter("Init").bytes());
  for (int i = 0; i < 40; ++i)
    tree.add(kPlatform + "Level" + std::to_string(i) + ".bnk", CSoundBankWriter("Level" + std::to_string(i)).bytes());
  addCinemat("long", makeFile(10, 60));
  // The stall hook would fail the kit's own sleeps, so the previous hook is put back before init.
  hostSetSleepHook(previousSleep);   // the kit's start waits in sleeps of its own
  DVDInit();
  gSoundGetFileInfo = lookUpLooseFile;
  // A manual clock makes audio time advance only through hostAudioAdvance, one quantum per loop
  // step.
  hostAudioSetManualClock(true);
  ASSERT_TRUE(gSound->init(nullptr, false));
  const std::vector<uint8_t> bank = CSoundBankWriter("Voices").playEvent("Play_Voice", writeToneWav(440, 0.5, 0.5, 24000)).bytes();
  AkBankID id = 0;
  ASSERT_EQ(AK::SoundEngine::LoadBank(bank.data(), uint32_t(bank.size()), id), AK_Success);
  ASSERT_TRUE(cacheStreamingCinemat("long"));
  c = findStreamingCinemat("long");
  ASSERT_TRUE(c->sound.find("Play_Voice"));
  cueStreamingCinemat("long", 0.0f);
  hostDiscWaitIdle();
  playStreamingCinemat("long", -1.0f);
  ASSERT_EQ(c->state, CStreamingCinemat::eState_Playing);
  // Seconds per audio quantum; each loop step advances audio and cinematic by this same amount.
  const float quantum = float(kAkFramesPerQuantum) / float(kAkOutputRate);
  float last = 0.0f, heard = 0.0f;
  int frames = 0;
  // Capped at 200 steps in case the cursor never reaches the end.
  for (; frames < 200 && c->state == CStreamingCinemat::eState_Playing; ++frames) {
    hostAudioAdvance(kAkFramesPerQuantum);
    // Activity is sampled before the step, so heard holds the cursor from the last step taken
    // while the sound still played.
    const bool sounding = c->soundInstance.isActive();
    processStreamingCinemats(quantum);
    if (c->state != CStreamingCinemat::eState_Playing) break;
    // The cursor must never go back, including when the sound ends and frame time takes over.
    EXPECT_GE(c->cursor, last) << "frame " << frames;
    if (sounding) heard = c->cursor;
    last = c->cursor;
  }
  EXPECT_EQ(c->state, CStreamingCinemat::eState_Idle) << "stuck at " << c->cursor;
  EXPECT_NEAR(heard, 0.5f, 2.0f * quantum) << "it followed the sound to its end";
  // Sixty frames give 59/30 s; the step count times the quantum must match it within two quanta,
  // so the cursor kept pace after the sound ended.
  EXPECT_NEAR(float(frames) * quantum, c->duration(), 2.0f * quantum);
  EXPECT_FALSE(c->soundInstance.isActive());
  // Teardown runs in reverse: the cache first, then the bank and the sound system, then the clock
  // and file lookup are restored.
  resetStreamingCinematCache();
  AK::SoundEngine::UnloadBank(id);
  gSound->kill();
  hostAudioSetManualClock(false);
  gSoundGetFileInfo = &getFileInfo;
}

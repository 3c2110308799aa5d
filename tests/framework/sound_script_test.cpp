#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "framework/game_base.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "tools/velmor_assembler.h"
#include "framework/actor.h"
#include "framework/sound_script.h"
#include "platform/sound_fixture.h"

using VM = VelmorVirtualMachine;

namespace {

// Strings of the script's table, by index: [D"__t_data"+4 i].
const char* const kStrings[] = {"Play_Accept", "Play_Line", "Level3", "Volume", "Group", "Value",
                                "EnvA",        "EnvB",      "EnvC",   "EnvD",   "Pause_Audio", "Nope"};
// Enumerator values match their string's position in kStrings, so S(sVolume) addresses the fourth
// entry at data offset 12.
enum { sAccept, sLine, sLevel, sVolume, sGroup, sValue, sEnvA, sEnvB, sEnvC, sEnvD, sPause, sNope };
// Offset 48 is the first word after the twelve 4-byte string slots (12 × 4), and it stays below
// kResults.
constexpr int kActorWord = 48;   // data offset of the actor's object reference
// Result words start here; result(i) reads offset 64 + 4 i, inside the 256-byte data block that
// load() declares.
constexpr int kResults = 64;     // data offset of the result words

// Builds a memory operand for the i-th string slot; each slot is one 4-byte word, so S(2) gives
// offset 8.
std::string S(int i) { return "[D\"__t_data\"+" + std::to_string(4 * i) + "]"; }
// Builds a memory operand at a raw byte offset in the program data, used for the actor word and
// for feeding an earlier result back as an argument.
std::string D(int offset) { return "[D\"__t_data\"+" + std::to_string(offset) + "]"; }
// Encodes a float as an immediate operand holding its IEEE bit pattern, for example F(1) gives
// "#0x3F800000" and F(0.5f) gives "#0x3F000000".
std::string F(float f) {
  uint32_t bits;
  // memcpy copies the bits without reinterpreting the float through a pointer cast.
  std::memcpy(&bits, &f, 4);
  char text[16];
  std::snprintf(text, sizeof text, "#0x%X", bits);
  return text;
}
const std::string kActor = D(kActorWord);

class SoundScript : public SoundEngine {
protected:
  void SetUp() override {
    // The base fixture comes up before the VM and the sound globals, and TearDown takes them down
    // in the reverse order.
    SoundEngine::SetUp();
    VM::init();
    SoundGlobals::initClass();
    std::strcpy(actor.name, "hero");
    // Registration gives the actor the script reference that load() later writes into the data
    // block.
    ASSERT_TRUE(gSound->registerActorGameObject(&actor, "hero"));
  }
  void TearDown() override {
    // Script handles go before the VM is killed, ahead of the base fixture's teardown.
    releaseScriptHandles();
    VM::kill();
    SoundEngine::TearDown();
  }

  // One script function per group of calls: each call's frame at fp[16],
  // its result (when `result`) stored in the next result word.
  struct Call {
    // Must match a native's declaration as the assembler's #N operand resolves it, such as "bool
    // cacheSfx(string)".
    std::string declaration;   // canonical name
    // When true, the native's return word at fp[16] is copied into the next result word and
    // arguments start at fp[20].
    bool result;
    std::vector<std::string> arguments;   // one operand per 4-byte word
  };
  void add(const std::string& function, const std::vector<Call>& calls) {
    listing_ += ".export C " + function + " \"void " + function + "()\"\n" + function + ":\n";
    for (const Call& call : calls) {
      // A result-returning call keeps fp[16] free for its return value, so its first argument
      // moves up one word.
      int word = call.result ? 20 : 16;
      for (const std::string& argument : call.arguments) {
        listing_ += "MOV fp[" + std::to_string(word) + "], " + argument + "\n";
        word += 4;
      }
      // The #16 operand is the same frame offset where the argument words begin.
      listing_ += "CALL #N\"" + call.declaration + "\", zero, #16\n";
      // results_ is never reset, so indices keep counting across every add() call in a test.
      if (call.result) listing_ += "MOV " + D(kResults + 4 * results_++) + ", fp[16]\n";
    }
    listing_ += "RET\n";
  }
  void load() {
    // The strings are emitted first, so they take the first words of the 256-byte data block in
    // kStrings order.
    std::string header = ".data 256\n";
    for (const char* s : kStrings) header += std::string(".string \"") + s + "\"\n";
    std::string object, error;
    // An empty exported __init is appended after every test function.
    std::string full = header + listing_ + "__init:\n RET\n.export C __init \"void __t_init()\"\n";
    ASSERT_TRUE(velmorAssemble(full, object, error)) << error;
    String loadError;
    VelmorProgram* program = VM::createProgram("t", nullptr, loadError);
    ASSERT_NE(program, nullptr);
    CInStreamMemory in(object.data(), int(object.size()));
    ASSERT_TRUE(program->loadFromStream(in, loadError)) << loadError;
    // The reference is written only after loadFromStream, because the program's data area does not
    // exist earlier; writing it sooner would leave kActor reading something else.
    int32_t reference = int32_t(actor.scriptReference());
    // programList[1] is taken to be the program just loaded; run() and result() use the same
    // index.
    std::memcpy(VM::data + VM::programList[1]->dataOffset + kActorWord, &reference, 4);
  }
  void run(const char* function) {
    String error;
    // The thread is found by the full "void name()" signature that add() exported.
    int index = VM::createThread((std::string("void ") + function + "()").c_str(), 0, VM::programList[1], error);
    ASSERT_GE(index, 0) << error;
    // A synchronous run must return 1; any other code fails with the function's name and the VM's
    // error text.
    EXPECT_EQ(VM::processThreadSynchronously(index, error), 1) << function << ": " << error;
  }
  int32_t result(int i) {
    int32_t v;
    std::memcpy(&v, VM::data + VM::programList[1]->dataOffset + kResults + 4 * i, 4);
    return v;
  }
  HostAudioObjectInfo actorInfo() {
    HostAudioObjectInfo info{};
    // kFirstActorObject is the host object the test expects the registered actor to occupy.
    EXPECT_TRUE(hostAudioGetObject(kFirstActorObject, &info));
    return info;
  }

  CGameBase game_;   // the frame time of script runs
  std::string listing_;
  int results_ = 0;
  CActor actor;
};

}  // namespace

// Checks that the speaker enum is exported as integer constants and that every entry in
// kSoundGlobalsNatives can be found as a native export.
TEST_F(SoundScript, ExportsTheSpeakerEnumAndEveryNative) {
  struct { const char* name; int value; } speakers[] = {
      {"eControllerSpeaker_None", 0}, {"eControllerSpeaker_1", 2},  {"eControllerSpeaker_2", 4},
      {"eControllerSpeaker_3", 8},    {"eControllerSpeaker_4", 16}, {"eControllerSpeaker_Only", 32}};
  for (auto& s : speakers) {
    const VelmorExport* e = VM::findExport((std::string("EControllerSpeaker ") + s.name).c_str());
    ASSERT_NE(e, nullptr) << s.name;
    EXPECT_EQ(e->kind, 'I');
    EXPECT_EQ(e->value, s.value);
  }
  for (const SScriptNativeExport& native : kSoundGlobalsNatives) {
    char canonical[1024];
    int frameBytes = 0;
    // Each declaration is turned into its canonical name first, because findExport matches that
    // form and not the raw declaration.
    ASSERT_TRUE(velmorCanonicalFunctionName(nullptr, native.declaration, canonical, sizeof canonical, &frameBytes));
    const VelmorExport* e = VM::findExport(canonical);
    ASSERT_NE(e, nullptr) << canonical;
    EXPECT_EQ(e->kind, 'N');
  }
}

// One script per area: play and steer effects, background sound and banks, events, values and
// environments. Results are numbered 0 to 6 in play, 7 to 9 in background and 10 to 13 in events.
TEST_F(SoundScript, ScriptsPlayAndSteerSoundThroughEveryNative) {
  // The VM's zero register stands for a null string, a null actor or a zero handle.
  const std::string none = "zero";
  add("play", {
      {"bool cacheSfx(string)", true, {S(sAccept)}},
      {"int startSfx(string,@CActorBase,int)", true, {S(sAccept), kActor, "#I\"EControllerSpeaker eControllerSpeaker_3\""}},
      {"int startSfxSpatialized(string,vector,@CActorBase,int)", true,
       {S(sAccept), F(1), F(2), F(3), kActor, none}},
      {"int startSfx(string,@CActorBase,int)", true, {S(sNope), none, none}},
      {"void setSfxVolume(int,float)", false, {D(kResults + 4), F(0.5f)}},
      {"void setSfxFrequency(int,float)", false, {D(kResults + 4), F(2.0f)}},
      {"void pauseSfx(int,bool)", false, {D(kResults + 4), "one"}},
      {"bool isSfxActive(int)", true, {D(kResults + 4)}},
      {"void killSfx(int)", false, {D(kResults + 4)}},
      {"bool isSfxActive(int)", true, {D(kResults + 4)}},   // never asks whether it still plays
      {"bool isSfxActive(int)", true, {none}},
      {"void killSfx(int)", false, {none}},
  });
  // setAmbience and setReverb are given a name that does not resolve; loadBank adds one bank to
  // those loaded, checked as 4 after the run.
  add("background", {
      {"bool setMusic(string)", true, {S(sLine)}},
      {"bool setAmbience(string)", true, {S(sNope)}},
      {"bool setReverb(string)", true, {S(sNope)}},
      {"void loadMixSnapshot(string)", false, {S(sNope)}},
      {"void unloadMixSnapshot()", false, {}},
      {"void loadBank(string)", false, {S(sLevel)}},
  });
  add("unload", {{"void unloadBank(string)", false, {S(sLevel)}}});
  add("events", {
      {"bool soundEventGlobal(string)", true, {S(sPause)}},
      {"bool soundEventGlobal(string)", true, {none}},   // the empty name is the one without an ID
      {"bool soundEventActor(string,@CActor)", true, {S(sAccept), kActor}},
      {"bool soundEventActor(string,@CActor)", true, {none, kActor}},
  });
  // The actor's RTPC is set to 0.75 and the global one to 0.25, so the checks can tell which
  // object each call hit.
  add("values", {
      {"void soundSetRtpcValueGlobal(string,float)", false, {S(sVolume), F(0.25f)}},
      {"void soundSetRtpcValueActor(string,float,@CActor)", false, {S(sVolume), F(0.75f), kActor}},
      {"void soundSetState(string,string)", false, {S(sGroup), S(sValue)}},
      {"void soundSetSwitchActor(string,string,@CActor)", false, {S(sGroup), S(sValue), kActor}},
      {"void setMusicSwitch(string,string)", false, {S(sGroup), S(sEnvA)}},
      {"void setAmbienceSwitch(string,string)", false, {S(sGroup), S(sEnvB)}},
      {"void soundDryLevelActor(float,@CActor)", false, {F(0.3f), kActor}},
      {"void soundSetEnvironmentVolume(string,float)", false, {S(sEnvA), F(0.5f)}},
      {"void soundSetEnvironmentSpeakerVolumes(string,float,float,float,float,float,float,float,float)", false,
       {S(sEnvA), F(1), F(1), F(1), F(1), F(1), F(1), F(1), F(1)}},
      {"void soundBypassEnvironment(string,bool)", false, {S(sEnvA), "one"}},
  });
  // Each envN function sets N environments on the actor at once; the loop below checks the count
  // and each ID and ratio in order.
  add("env1", {{"void soundSetEnvironmentValueActor(string,float,@CActor,float)", false,
                {S(sEnvA), F(0.5f), kActor, F(9)}}});
  add("env2", {{"void soundSetEnvironmentValueActor2(string,float,string,float,@CActor,float,float)", false,
                {S(sEnvA), F(0.5f), S(sEnvB), F(0.25f), kActor, F(9), F(9)}}});
  add("env3", {{"void soundSetEnvironmentValueActor3(string,float,string,float,string,float,@CActor,float,float,float)",
                false, {S(sEnvA), F(0.5f), S(sEnvB), F(0.25f), S(sEnvC), F(0.125f), kActor, F(9), F(9), F(9)}}});
  add("env4", {{"void soundSetEnvironmentValueActor4(string,float,string,float,string,float,string,float,@CActor,float,"
                "float,float,float)",
                false,
                {S(sEnvA), F(0.5f), S(sEnvB), F(0.25f), S(sEnvC), F(0.125f), S(sEnvD), F(1.0f), kActor, F(9), F(9),
                 F(9), F(9)}}});
  add("clear", {{"void soundClearEnvironmentActor(@CActor)", false, {kActor}}});
  load();

  run("play");
  EXPECT_EQ(result(0), 1);
  EXPECT_EQ(scriptHandleCount, 1);
  // Result 1 is the handle that the later calls read back through D(kResults + 4).
  EXPECT_NE(result(1), 0);
  EXPECT_NE(result(2), 0);
  EXPECT_EQ(result(3), 0);   // an unknown event starts nothing
  // Result 4 is isSfxActive on the live handle, taken before killSfx.
  EXPECT_EQ(result(4), 1);
  EXPECT_EQ(result(5), 1);
  // Result 6 is isSfxActive on the zero handle.
  EXPECT_EQ(result(6), 0);
  EXPECT_EQ(hostAudioLastPostedObject(), AkGameObjectID(kFirstActorObject));

  run("background");
  EXPECT_EQ(result(7), 1);
  EXPECT_EQ(result(8), 1);   // true even for a name that does not resolve
  EXPECT_EQ(result(9), 1);
  EXPECT_STREQ(gSound->music.name, "Play_Line");
  // The count rises to 4 after loadBank(Level3), and unloadBank of the same name drops it back to
  // 3.
  EXPECT_EQ(loadedBanks(), 4);
  run("unload");
  EXPECT_EQ(loadedBanks(), 3);

  run("events");
  EXPECT_EQ(result(10), 1);
  EXPECT_TRUE(hostAudioPaused());
  // Result 11 is the global event with the empty name; results 12 and 13 are the actor event with
  // a name and with none.
  EXPECT_EQ(result(11), 0);
  EXPECT_EQ(result(12), 1);
  EXPECT_EQ(result(13), 0);
  EXPECT_EQ(hostAudioLastPostedObject(), AkGameObjectID(kFirstActorObject));

  run("values");
  EXPECT_EQ(hostAudioGetRTPC("Volume", kFirstActorObject, -1.0f), 0.75f);
  // The global RTPC is read at the object just after the actor's, which is where this check
  // expects the global value.
  EXPECT_EQ(hostAudioGetRTPC("Volume", kFirstActorObject + 1, -1.0f), 0.25f);
  EXPECT_EQ(hostAudioGetState("Group"), AK::SoundEngine::GetIDFromString("Value"));
  EXPECT_EQ(hostAudioGetSwitch("Group", kFirstActorObject), AK::SoundEngine::GetIDFromString("Value"));
  EXPECT_EQ(hostAudioGetSwitch("Group", 5), AK::SoundEngine::GetIDFromString("EnvA"));
  EXPECT_EQ(hostAudioGetSwitch("Group", 6), AK::SoundEngine::GetIDFromString("EnvB"));
  EXPECT_FLOAT_EQ(actorInfo().dryLevel, 0.3f);

  const char* functions[] = {"env1", "env2", "env3", "env4"};
  const float ratios[] = {0.5f, 0.25f, 0.125f, 1.0f};
  const char* names[] = {"EnvA", "EnvB", "EnvC", "EnvD"};
  // n runs from 1 to 4, so env1 checks one environment and env4 checks all four ratios 0.5, 0.25,
  // 0.125 and 1.0.
  for (int n = 1; n <= 4; ++n) {
    run(functions[n - 1]);
    HostAudioObjectInfo info = actorInfo();
    ASSERT_EQ(info.environmentCount, uint32_t(n));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(info.environments[i].EnvID, AK::SoundEngine::GetIDFromString(names[i]));
      EXPECT_EQ(info.environments[i].fControlValue, ratios[i]);
    }
  }
  run("clear");
  EXPECT_EQ(actorInfo().environmentCount, 0u);
}

// A reference to an actor that has left the handle table reaches the sound
// engine as no owner.
TEST_F(SoundScript, UnregisteredActorArgumentReadsAsNoOwner) {
  add("dry", {{"void soundDryLevelActor(float,@CActor)", false, {F(0.6f), kActor}}});
  load();
  // Unregistering after load() leaves the old reference in the data word, so the script still
  // passes it.
  actor.unregisterMe();
  run("dry");
  // The dry level stays unset, because the native did not reach the actor's object.
  EXPECT_NE(actorInfo().dryLevel, 0.6f);
}

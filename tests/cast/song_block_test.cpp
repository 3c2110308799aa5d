// The song block: activation of dancers and camera animator, the beat clock
// driven by injected music beats (catch-up, drift corrections, pause, steps
// back), the song's end, and the clock against the audio stand-in's beats.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cast/cast_object.h"
#include "cast/cast_member.h"
#include "cast/songmoveblockactor.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_tweaks.h"
#include "host/audio/ak_sound_engine.h"
#include "platform/sound_handle.h"
#include "tools/song_writer.h"

#include "../platform/sound_fixture.h"

namespace {

const float T = 60.0f / 118.743698f;

// A song of `measures` measures; measures[i] holds extra elements of measure i.
std::string songText(int measures, int failMeasures = 0, std::vector<SSongXml::Elements> extra = {}) {
  SSongXml xml = songWithHeader(120.0f, measures);
  if (failMeasures) xml.info.push_back({"NumberFailMeasures", std::to_string(failMeasures)});
  for (int i = 0; i < measures; ++i) xml.measures.push_back(i < int(extra.size()) ? extra[i] : SSongXml::Elements{});
  return writeSongXml(xml);
}

class SongBlock : public SoundEngine {
protected:
  void SetUp() override {
    SoundEngine::SetUp();
    savedSong = wg_poSongMoveBlock;
    savedStartOnly = sGVar_bBeatSyncStartOnly;
    const std::vector<uint8_t> bank = CSoundBankWriter("Stops").actionEvent("Stop_Music", kAkActionStopObject).bytes();
    stops = bank;
    AkBankID id = 0;
    ASSERT_EQ(AK::SoundEngine::LoadBank(stops.data(), uint32_t(stops.size()), id), AK_Success);
    load(songText(8));
  }
  void TearDown() override {
    song.reset();
    wg_poSongMoveBlock = savedSong;
    sGVar_bBeatSyncStartOnly = savedStartOnly;
    SoundEngine::TearDown();
  }
  void load(const std::string& xml) {
    song = std::make_unique<CSongMoveBlockActor>();
    song->ReadXMLBuffer(xml.data(), int(xml.size()), "test.xml");
    song->m_bLoaded = true;
  }
  // Activated with the music, started, and past the first beat of the music.
  void running() {
    song->vActivate(&dancer, &camera, "Play_Song");
    song->process(0.0f);
    beats(1);
    song->process(0.0f);
  }
  void beats(int n) {
    for (int i = 0; i < n; ++i) song->soundBeatCallback();
  }
  // Puts the running clock at a state, with no correction pending.
  void clockAt(int measure, int beat, float beatTime, int seen) {
    song->m_nMeasure = measure;
    song->m_nBeat = beat;
    song->m_fBeatTime = beatTime;
    song->m_fSongTime = float(measure * 4 + beat) * T + beatTime;
    song->m_nBeatsSeen = seen;
    song->m_nMusicBeats = seen;
    song->m_nSyncHold = 0;
    song->m_fSyncRemaining = song->m_fSyncOffset = 0.0f;
  }

  std::unique_ptr<CSongMoveBlockActor> song;
  CCastMember dancer;
  CCastObject camera;
  CSongMoveBlockActor* savedSong = nullptr;
  bool savedStartOnly = false;
  std::vector<uint8_t> stops;  // the bank's memory, kept while it is loaded
};

TEST_F(SongBlock, ActivationTakesDancersOnceAndTheFirstCameraAnimator) {
  CCastMember second;
  CCastObject otherCamera;
  song->vActivate(&dancer, &camera, "Play_Song");
  song->vActivate(&dancer, &otherCamera, "Play_Song");
  song->vActivate(&second, &otherCamera, "Play_Song");
  EXPECT_EQ(wg_poSongMoveBlock, song.get());
  ASSERT_EQ(song->m_nNumDancers, 2);
  EXPECT_EQ(song->m_apoDancers[0], &dancer);
  EXPECT_EQ(song->m_apoDancers[1], &second);
  EXPECT_EQ(song->m_poCameraAnimator, &camera);
  EXPECT_TRUE(camera.m_bControlledBySong);
  EXPECT_FALSE(otherCamera.m_bControlledBySong);
  EXPECT_TRUE(song->m_bMusicPending);
  EXPECT_EQ(song->m_fSongTime, -999.0f);

  // The first dancer without a camera animator leaves room for the next one's.
  load(songText(8));
  song->vActivate(&dancer, nullptr, "");
  song->vActivate(&second, &otherCamera, "");
  EXPECT_EQ(song->m_poCameraAnimator, &otherCamera);
  EXPECT_FALSE(song->m_bMusicPending);
}

TEST_F(SongBlock, TheThirtyThirdDancerIsRefused) {
  std::vector<std::unique_ptr<CCastMember>> members;
  for (int i = 0; i < 33; ++i) {
    members.push_back(std::make_unique<CCastMember>());
    song->vActivate(members.back().get(), &camera, "");
  }
  EXPECT_EQ(song->m_nNumDancers, 32);
  EXPECT_EQ(song->m_apoDancers[31], members[31].get());
  EXPECT_TRUE(redLineContains("Too many castmembers dancing!"));
}

TEST_F(SongBlock, ASongWithoutMeasuresRefusesToStart) {
  load("<Root/>");
  song->vActivate(&dancer, &camera, "Play_Song");
  EXPECT_EQ(song->m_nNumDancers, 0);
  EXPECT_FALSE(song->m_bMusicPending);
  EXPECT_TRUE(redLineContains("no measures"));
  song->process(0.1f);
  EXPECT_FALSE(song->m_bSongStarted);
}

// "Stop_Music" goes out when a song is queued with a music name, before it starts.
TEST_F(SongBlock, StopMusicOnlyWhenMusicIsQueuedBeforeTheStart) {
  const AkUniqueID stop = AK::SoundEngine::GetIDFromString("Stop_Music");
  auto stopped = [&] {
    bool seen = false;
    for (AkUniqueID id : hostAudioTakePostedEvents()) seen = seen || id == stop;
    return seen;
  };
  hostAudioTakePostedEvents();
  song->vActivate(&dancer, &camera, "");
  EXPECT_FALSE(stopped());
  song->vActivate(&dancer, &camera, "Play_Song");
  EXPECT_TRUE(stopped());
  song->process(0.0f);
  ASSERT_TRUE(song->m_bSongStarted);
  CCastMember second;
  song->vActivate(&second, &camera, "Play_Song");
  EXPECT_FALSE(stopped()) << "a dancer joining a running song";
  EXPECT_EQ(song->m_nNumDancers, 2);
}

// Music that no bank knows plays no beat: the clock never leaves its start.
TEST_F(SongBlock, UnknownMusicNeverStartsTheClock) {
  song->onEnabled(true);
  song->vActivate(&dancer, &camera, "No_Such_Music");
  for (int i = 0; i < 60; ++i) {
    song->process(1.0f / 30.0f);
    hostAudioAdvance(kAkOutputRate / 30);
  }
  EXPECT_TRUE(song->m_bSongStarted);
  EXPECT_EQ(song->m_fSongTime, -999.0f);
  EXPECT_EQ(song->m_nMeasure * 4 + song->m_nBeat, 0);
}

TEST_F(SongBlock, TheFirstBeatJumpsToItsCount) {
  song->vActivate(&dancer, &camera, "Play_Song");
  song->process(0.1f);
  EXPECT_EQ(song->m_fSongTime, -999.0f) << "waiting for the music";
  beats(2);
  song->process(0.0f);
  EXPECT_FLOAT_EQ(song->m_fSongTime, 2.0f * T);
  EXPECT_EQ(song->m_nBeatsSeen, 2);
  // One beat is counted per frame from there.
  EXPECT_EQ(song->m_nBeat, 1);
  EXPECT_TRUE(song->m_bNewBeat);
  song->process(0.0f);
  EXPECT_EQ(song->m_nBeat, 2);
  EXPECT_NEAR(song->m_fBeatTime.load(), 0.0f, 1e-5f);
  song->process(0.0f);
  EXPECT_FALSE(song->m_bNewBeat);
}

// The drift check against the beats that arrived since the last frame.
TEST_F(SongBlock, DriftChecksCatchUpAndCorrect) {
  struct Case {
    const char* name;
    int measure, beat;
    float beatTime;
    int seen, arriving;
    bool startOnly;
    float correction;  // 0: none
    int seenAfter;
    float extraTime;   // beats added as time
  } cases[] = {
      // The clock runs one beat ahead of the music's count: in step, it is
      // just past the beat when the music's beat arrives.
      {"in step, just past the beat", 0, 2, 0.03f, 1, 1, false, 0.0f, 2, 0.0f},
      {"in step, late", 0, 2, 0.1f, 1, 1, false, -0.9f * 0.1f, 2, 0.0f},
      {"behind", 0, 0, 0.2f, 1, 1, false, 0.9f * (T - 0.2f), 2, 0.0f},
      {"behind, nearly there", 0, 0, 0.48f, 1, 1, false, 0.0f, 2, 0.0f},
      {"two beats between frames", 0, 1, 0.45f, 1, 2, false, 0.0f, 2, 0.0f},
      {"three beats between frames", 0, 1, 0.45f, 1, 3, false, 0.0f, 4, 2.0f},
      {"steady, ahead", 4, 0, 0.2f, 15, 1, false, -0.9f * 0.2f, 16, 0.0f},
      // Still on the music's beat, the clock is behind by the rest of it.
      {"steady, behind", 3, 3, 0.2f, 15, 1, false, 0.9f * (T - 0.2f), 16, 0.0f},
      {"steady, behind past the start", 10, 0, 0.2f, 40, 1, false, 0.9f * (T - 0.2f), 41, 0.0f},
      {"steady only at the start", 10, 0, 0.2f, 40, 1, true, 0.0f, 41, 0.0f},
      {"steady, 12 ms before the boundary", 3, 3, T - 0.012f, 15, 1, false, 0.0f, 16, 0.0f},
      // In step with the second of two beats between frames: the first, a
      // beat old, is not judged.
      {"two beats, the first a beat old", 5, 1, 0.01f, 19, 2, false, 0.0f, 20, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(songText(16));
    running();
    sGVar_bBeatSyncStartOnly = c.startOnly;
    clockAt(c.measure, c.beat, c.beatTime, c.seen);
    const float before = song->m_fSongTime;
    beats(c.arriving);
    song->process(0.0f);
    EXPECT_EQ(song->m_nBeatsSeen, c.seenAfter);
    if (c.correction != 0.0f) {
      EXPECT_NEAR(song->m_fSyncOffset, c.correction, 1e-5f);
      EXPECT_NEAR(song->m_fSyncRemaining, 0.75f * T, 1e-6f);
      EXPECT_EQ(song->m_nSyncHold, 1) << "the next music beat starts none";
    } else {
      EXPECT_EQ(song->m_fSyncRemaining, 0.0f);
      EXPECT_NEAR(song->m_fSongTime - before, c.extraTime * T, 1e-4f);
      EXPECT_EQ(song->m_nSyncHold, c.extraTime > 0.0f ? 1 : 0);
    }
  }
  // The hold after a catch-up lets the next music beat pass unjudged.
  load(songText(16));
  running();
  clockAt(0, 1, 0.45f, 1);
  beats(3);
  song->process(0.0f);
  song->m_nBeat = 3;
  song->m_fBeatTime = 0.2f;
  beats(1);
  song->process(0.0f);
  EXPECT_EQ(song->m_fSyncRemaining, 0.0f);
  EXPECT_EQ(song->m_nSyncHold, 0);
}

// A correction is spread over three quarters of a beat; a pause keeps
// applying it without moving the clock on.
TEST_F(SongBlock, CorrectionsSpreadOverThreeQuartersOfABeatEvenWhenPaused) {
  running();
  clockAt(0, 2, 0.1f, 1);
  beats(1);
  song->process(0.0f);
  ASSERT_NEAR(song->m_fSyncOffset, -0.09f, 1e-6f);
  song->Pause();
  EXPECT_EQ(song->m_nSyncHold, 2);
  const float start = song->m_fSongTime;
  const float third = 0.25f * T;
  song->process(third);
  EXPECT_NEAR(song->m_fSongTime - start, -0.03f, 1e-5f);
  song->process(third);
  song->process(third);
  song->process(third);  // nothing left to apply
  EXPECT_NEAR(song->m_fSongTime - start, -0.09f, 1e-5f);
  EXPECT_NEAR(song->m_fBeatTime.load(), 0.01f, 1e-5f);
  EXPECT_EQ(song->m_nBeat, 2);
  song->UnPause();
  song->process(0.05f);
  EXPECT_NEAR(song->m_fBeatTime.load(), 0.06f, 1e-5f);
}

TEST_F(SongBlock, ANegativeBeatTimeStepsBackIntoThePreviousMeasure) {
  running();
  clockAt(2, 0, 0.01f, 8);
  song->m_fSyncOffset = -0.9f;
  song->m_fSyncRemaining = 0.75f * T;
  song->process(0.1f);  // shifted by -0.9 * 0.1 / (0.75 T)
  EXPECT_EQ(song->m_nMeasure, 1);
  EXPECT_EQ(song->m_nBeat, 3);
  EXPECT_NEAR(song->m_fBeatTime.load(), T + 0.11f - 0.9f * 0.1f / (0.75f * T), 1e-5f);
  EXPECT_FALSE(song->m_bNewBeat);

  clockAt(0, 0, 0.01f, 8);
  song->m_fSyncOffset = -0.9f;
  song->m_fSyncRemaining = 0.75f * T;
  song->process(0.1f);
  EXPECT_EQ(song->m_nMeasure, 0);
  EXPECT_EQ(song->m_nBeat, 0);
  EXPECT_EQ(song->m_fBeatTime.load(), 0.0f);
}

// The song ends after its last measure, or after NumberFailMeasures when it
// is failing past the final check point; dancers and camera are released.
TEST_F(SongBlock, TheSongEndsAtItsLastOrItsFailMeasure) {
  struct Case {
    bool finalReached, failing;
    int lastMeasure;  // the song ends when this one is over
  } cases[] = {{false, false, 23}, {true, false, 23}, {false, true, 23}, {true, true, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "final " << c.finalReached << " failing " << c.failing);
    load(songText(24, 20));
    running();
    song->m_bFinalReached = c.finalReached;
    song->m_bFailing = c.failing;
    clockAt(c.lastMeasure - 1, 3, T - 0.001f, 40);
    song->process(0.01f);
    ASSERT_TRUE(song->m_bSongStarted);
    EXPECT_EQ(song->m_nMeasure, c.lastMeasure);
    EXPECT_EQ(song->m_nNumDancers, 1);
    clockAt(c.lastMeasure, 3, T - 0.001f, 44);
    song->process(0.01f);
    EXPECT_FALSE(song->m_bSongStarted);
    EXPECT_FALSE(song->m_bMusicPending);
    EXPECT_EQ(song->m_nNumDancers, 0);
    EXPECT_EQ(song->m_apoDancers[0], nullptr);
    EXPECT_EQ(song->m_poCameraAnimator, nullptr);
    EXPECT_FALSE(camera.m_bControlledBySong);
    EXPECT_EQ(song->m_nMusicBeats.load(), 0);
  }
  // A released song can be activated again.
  song->vActivate(&dancer, &camera, "Play_Song");
  EXPECT_EQ(song->m_nNumDancers, 1);
  EXPECT_EQ(song->m_fSongTime, -999.0f);
  EXPECT_EQ(song->m_nMeasure, 0);
}

TEST_F(SongBlock, MeasuresCarryTheCheckPoints) {
  load(songText(6, 0, {{}, {{"CheckOnOff", "On"}}, {}, {{"CheckOnOff", "Final"}}, {}, {}}));
  running();
  clockAt(0, 3, T - 0.001f, 4);
  song->process(0.01f);
  EXPECT_TRUE(song->m_bCheckOn);
  EXPECT_FALSE(song->m_bNextCheckOff);
  clockAt(1, 3, T - 0.001f, 8);
  song->process(0.01f);
  EXPECT_TRUE(song->m_bCheckOn);
  EXPECT_TRUE(song->m_bNextCheckOff);
  EXPECT_TRUE(song->m_bNextFinal);
  EXPECT_TRUE(song->m_bFinalReached);
  clockAt(2, 3, T - 0.001f, 12);
  song->process(0.01f);
  EXPECT_FALSE(song->m_bCheckOn);
  EXPECT_FALSE(song->m_bNextCheckOff);
  EXPECT_TRUE(song->m_bCompletionShown);
}

// The music of a bank at the song's tempo drives the clock through a long
// song: after each quantum the clock's global beat follows the beats the kit
// raised, and its position stays within a small fraction of a beat of the
// music's. Then notices as they may come in play: each up to a quantum early
// or late (seeded), one that the frames miss until the next arrives, and a
// pause; the clock stays with the music throughout.
TEST_F(SongBlock, TheClockFollowsTheMusicsBeats) {
  SoundBankEvent music;
  music.name = "Play_Song";
  music.mediaID = 91;
  music.loop = true;
  music.tempo = 118.743698f;
  const std::vector<uint8_t> bank =
      CSoundBankWriter("Song").medium({91, kAkMediaEmbedded, writeToneWav(220, 1.0, 0.3, 24000)}).event(music).bytes();
  AkBankID id = 0;
  ASSERT_EQ(AK::SoundEngine::LoadBank(bank.data(), uint32_t(bank.size()), id), AK_Success);
  load(songText(64));
  song->onEnabled(true);
  song->vActivate(&dancer, &camera, "Play_Song");
  const float quantum = 1024.0f / float(kAkOutputRate);
  song->process(quantum);
  ASSERT_TRUE(song->m_oMusicInstance.isActive());
  // In beats from the song's start; the first music beat is the clock's beat 1.
  auto clockPosition = [&] {
    return double(song->m_nMeasure * 4 + song->m_nBeat) + double(song->m_fBeatTime.load()) / double(T);
  };
  // The clock crosses into beat k when the k-th music beat sounds; its
  // notice may come a quantum later. It is never ahead of that, nor more
  // than one beat behind.
  int lowest = 0, highest = 0;
  double worst = 0.0, firstBeat = -1.0, now = 0.0;
  for (int i = 0; i < 5000; ++i) {
    hostAudioAdvance(1024);
    now += quantum;
    song->process(quantum);
    const int raised = song->m_nMusicBeats.load();
    if (raised == 0) continue;
    if (firstBeat < 0.0) firstBeat = now;
    const int off = song->m_nMeasure * 4 + song->m_nBeat - raised;
    lowest = off < lowest ? off : lowest;
    highest = off > highest ? off : highest;
    const double drift = clockPosition() - (1.0 + (now - firstBeat) / double(T));
    if (std::fabs(drift) > std::fabs(worst)) worst = drift;
  }
  EXPECT_GE(song->m_nMusicBeats.load(), 200);
  EXPECT_GE(lowest, -1);
  EXPECT_LE(highest, 1);
  EXPECT_LT(std::fabs(worst), 0.15) << "beats off the music at worst";
  song->onEnabled(false);
  AK::SoundEngine::UnloadBank(id);

  // Notices at the song's beats of the music's own time, which stops while
  // the game is paused; frames of a sixtieth of a second.
  load(songText(64));
  song->vActivate(&dancer, &camera, "Play_Song");
  song->process(0.0f);
  ASSERT_TRUE(song->m_bSongStarted);
  std::mt19937 random(20260415u);
  std::uniform_real_distribution<double> jitter(-quantum, quantum);
  std::vector<double> due;
  for (int k = 1; k <= 240; ++k) due.push_back(double(k) * double(T) + jitter(random));
  due[119] = due[120];  // missed by the frames until the next one arrives
  const double frame = 1.0 / 60.0;
  double played = 0.0;
  size_t delivered = 0;
  int early = 0, late = 0;
  for (size_t k = 0; k < due.size(); ++k) (due[k] < double(k + 1) * double(T) ? early : late) += 1;
  EXPECT_GT(early, 50);
  EXPECT_GT(late, 50);
  worst = 0.0;
  int pausedFrames = 0;
  bool pausedOnce = false;
  while (played < 220.0 * double(T)) {
    if (!pausedOnce && played >= 150.0 * double(T) + 0.2) {
      pausedOnce = true;
      pausedFrames = 60;
      song->Pause();
    }
    if (pausedFrames > 0) {
      const double before = clockPosition();
      song->process(float(frame));
      EXPECT_NEAR(clockPosition(), before, 0.01) << "the clock stands while paused";
      if (--pausedFrames == 0) song->UnPause();
      continue;
    }
    played += frame;
    while (delivered < due.size() && due[delivered] <= played) {
      beats(1);
      ++delivered;
    }
    song->process(float(frame));
    if (played < 2.0 * double(T)) continue;
    const double drift = clockPosition() - played / double(T);
    if (std::fabs(drift) > std::fabs(worst)) worst = drift;
    ASSERT_LT(std::fabs(drift), 0.15) << "at music beat " << played / double(T);
  }
  EXPECT_TRUE(song->m_bSongStarted);
  EXPECT_LT(std::fabs(worst), 0.1);
}

// One beat notice of the music never arrives: the music's play position
// shows the count a beat short, the beat is counted, and the clock stays with
// the music to the song's end rather than a beat behind it.
TEST_F(SongBlock, ALostBeatNoticeIsMadeUpFromTheMusicsPosition) {
  SoundBankEvent music;
  music.name = "Play_Song";
  music.mediaID = 92;
  music.tempo = 118.743698f;
  // Long enough for the whole song: the position never wraps.
  const std::vector<uint8_t> bank =
      CSoundBankWriter("Long").medium({92, kAkMediaEmbedded, writeToneWav(110, 70.0, 0.3, 8000)}).event(music).bytes();
  AkBankID id = 0;
  ASSERT_EQ(AK::SoundEngine::LoadBank(bank.data(), uint32_t(bank.size()), id), AK_Success);
  load(songText(32));
  song->onEnabled(true);
  song->vActivate(&dancer, &camera, "Play_Song");
  const float quantum = 1024.0f / float(kAkOutputRate);
  song->process(quantum);
  ASSERT_TRUE(song->m_oMusicInstance.isActive());
  auto clockPosition = [&] {
    return double(song->m_nMeasure * 4 + song->m_nBeat) + double(song->m_fBeatTime.load()) / double(T);
  };
  bool dropped = false;
  double firstBeat = -1.0, now = 0.0, worst = 0.0, droppedAt = 0.0;
  while (song->m_bSongStarted && now < 66.0 && clockPosition() < 120.0) {
    hostAudioAdvance(1024);
    now += quantum;
    if (!dropped && song->m_nMusicBeats.load() == 40) {
      song->m_nMusicBeats -= 1;   // the 40th notice is lost
      dropped = true;
      droppedAt = now;
    }
    song->process(quantum);
    if (song->m_nMusicBeats.load() == 0) continue;
    if (firstBeat < 0.0) firstBeat = now;
    // Within a beat of the loss the clock may wait for its count.
    if (dropped && now < droppedAt + double(T)) continue;
    const double drift = clockPosition() - (1.0 + (now - firstBeat) / double(T));
    if (std::fabs(drift) > std::fabs(worst)) worst = drift;
  }
  EXPECT_TRUE(dropped);
  EXPECT_GE(clockPosition(), 119.0);
  EXPECT_LT(std::fabs(worst), 0.15) << "beats off the music at worst";
  song->onEnabled(false);
  AK::SoundEngine::UnloadBank(id);
}

// The script's activate: null song block, null member, and a start that
// makes the judge start over.
TEST_F(SongBlock, TheActivateNativeChecksItsObjectsAndRestartsTheJudge) {
  using VM = VelmorVirtualMachine;
  CEntityClassTypeRegistry registry{16};
  VM::init();
  for (auto init : {&CEntity::initClass, &CActorBase::initClass, &CActor::initClass, &CCharacterBase::initClass,
                    &CCastMemberBase::initClass, &CCastMember::initClass, &CSongMoveBlockActor::initClass})
    init(&registry);
  char canonical[512];
  int bytes = 0;
  ASSERT_TRUE(velmorCanonicalFunctionName(
      "CSongMoveBlockActor", "void activate(@CCastMember poCastmember, @CCastObject poCameraAnimator, string poMusicText)",
      canonical, sizeof canonical, &bytes));
  const VelmorExport* e = VM::findExport(canonical);
  ASSERT_NE(e, nullptr);
  std::vector<uint8_t> frame(64, 0);
  auto call = [&] {
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame.data());
    const std::string message(VM::nativeFunctionExceptionMessage);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  };
  setFrameString(frame.data(), 12, "Play_Song");
  EXPECT_EQ(call(), "CSongMoveBlockActor::activate - called on NULL object");
  setFrameEntity(frame.data(), 0, song.get());
  EXPECT_EQ(call(), "");
  EXPECT_EQ(song->m_nNumDancers, 0) << "no member, nothing done";
  theRhythmGameUI.init();
  nScoreMeasure = 5;
  setFrameEntity(frame.data(), 4, &dancer);
  EXPECT_EQ(call(), "");
  EXPECT_EQ(song->m_nNumDancers, 1);
  EXPECT_TRUE(song->m_bMusicPending);
  EXPECT_EQ(nScoreMeasure, -1) << "the judge starts over";
  theRhythmGameUI.kill();
  setFrameString(frame.data(), 12, nullptr);
  VM::kill();
}

}  // namespace

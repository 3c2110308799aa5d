#include "cast/songmoveblockactor.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <tinyxml2.h>

#include "actors/actor_helpers.h"
#include "cast/cast_object.h"
#include "cast/cast_video_to_texture_gizmo.h"
#include "cast/debug_rhythm_game_ui.h"
#include "cast/cast_member.h"
#include "cast/xmlhelperfunctions.h"
#include "core/fatal.h"
#include "core/file_stream.h"
#include "core/memory_stream.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_state.h"
#include "cast/level_globals.h"
#include "cast/game_tweaks.h"
#include "cast/ombrel_globals.h"
#include "platform/sound_engine.h"
#include "framework/sound_script.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

CSongMoveBlockActor* wg_poSongMoveBlock = nullptr;

int CSongMoveBlockActor::fileVersion = 2;
CEntityClassType CSongMoveBlockActor::registryEntry("CSongMoveBlockActor", &CSongMoveBlockActor::CreateFunc,
                                                    &CSongMoveBlockActor::fileVersion, 2, &CActor::registryEntry,
                                                    int(sizeof(CSongMoveBlockActor)), nullptr);

namespace {

// Larger song files are refused before anything is allocated for them.
constexpr int kSongFileMaxBytes = 16 << 20;

bool equalNoCase(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    if (!x) return true;
  }
  return true;
}

// An animation name sets the index to "named".
void readAnimation(const tinyxml2::XMLElement* measure, const char* name, int& index, char* text, int size) {
  if (bGetXMLString(measure, name, text, size)) index = kSongAnimationNamed;
}

// "APress" and "APress1" both fill slot 1; the later read wins.
void readFamily(const tinyxml2::XMLElement* measure, const char* family, int (&slots)[4]) {
  char name[32];
  bGetXMLInt(measure, family, slots[0]);
  for (int slot = 0; slot < 4; ++slot) {
    std::snprintf(name, sizeof name, "%s%d", family, slot + 1);
    bGetXMLInt(measure, name, slots[slot]);
  }
}

// A beat mark names a beat of the measure; any other number is read as no
// mark, so that no value of the file reaches the judge's beat arithmetic.
void readMarks(const tinyxml2::XMLElement* measure, const char* family, int (&slots)[4]) {
  readFamily(measure, family, slots);
  for (int& slot : slots)
    if (slot < 1 || slot > 4) slot = -1;
}

// A tap count: a negative one is no count, a larger one than any run can ask
// for is held to the largest.
void readCounts(const tinyxml2::XMLElement* measure, const char* family, int (&slots)[4]) {
  readFamily(measure, family, slots);
  for (int& slot : slots) slot = slot < 0 ? -1 : slot > kSongMaxTapCount ? kSongMaxTapCount : slot;
}

void readCheck(const char* text, SSongMoveBlock& block) {
  const size_t length = std::strlen(text);
  if (length == 2 && equalNoCase(text, "on", 3)) {
    block.bCheckOn = true;
  } else if (length >= 3 && equalNoCase(text, "off", 3)) {
    block.bCheckOff = true;
    block.bCheckEnd = true;
    block.bFinal = false;
    block.nCheckIndex = length == 4 ? text[3] - '0' : 0;
  } else if (length == 5 && equalNoCase(text, "final", 6)) {
    block.bCheckOff = true;
    block.bFinal = true;
    block.bCheckEnd = true;
    block.nCheckIndex = 0;
  }
}

void readMeasure(const tinyxml2::XMLElement* measure, SSongMoveBlock& block) {
  SSongMoveBlock& b = block;
  readAnimation(measure, "Animation", b.nAnimation, b.szAnimation, int(sizeof b.szAnimation));
  bGetXMLFloat(measure, "AnimationBlendTime", b.fAnimationBlendTime);
  bGetXMLFloat(measure, "BaseAnimSpeed", b.fBaseAnimSpeed);
  readAnimation(measure, "FailAnimation", b.nFailAnimation, b.szFailAnimation, int(sizeof b.szFailAnimation));
  bGetXMLFloat(measure, "FailAnimationBlendIn", b.fFailAnimationBlendIn);
  bGetXMLFloat(measure, "FailAnimationBaseAnimSpeed", b.fFailAnimationBaseAnimSpeed);
  readAnimation(measure, "MaleFacialAnimation", b.nMaleFacialAnimation, b.szMaleFacialAnimation,
                int(sizeof b.szMaleFacialAnimation));
  bGetXMLFloat(measure, "MaleFacialAnimationBlendIn", b.fMaleFacialAnimationBlendIn);
  bGetXMLFloat(measure, "MaleFacialAnimationBaseAnimSpeed", b.fMaleFacialAnimationBaseAnimSpeed);
  readAnimation(measure, "FemaleFacialAnimation", b.nFemaleFacialAnimation, b.szFemaleFacialAnimation,
                int(sizeof b.szFemaleFacialAnimation));
  bGetXMLFloat(measure, "FemaleFacialAnimationBlendIn", b.fFemaleFacialAnimationBlendIn);
  bGetXMLFloat(measure, "FemaleFacialAnimationBaseAnimSpeed", b.fFemaleFacialAnimationBaseAnimSpeed);
  readAnimation(measure, "CameraAnimation", b.nCameraAnimation, b.szCameraAnimation, int(sizeof b.szCameraAnimation));
  bGetXMLFloat(measure, "CameraAnimationBlendIn", b.fCameraAnimationBlendIn);
  bGetXMLFloat(measure, "CameraAnimationBaseAnimSpeed", b.fCameraAnimationBaseAnimSpeed);
  readAnimation(measure, "FailCameraAnimation", b.nFailCameraAnimation, b.szFailCameraAnimation,
                int(sizeof b.szFailCameraAnimation));
  bGetXMLFloat(measure, "FailCameraAnimationBlendIn", b.fFailCameraAnimationBlendIn);
  bGetXMLFloat(measure, "FailCameraAnimationBaseAnimSpeed", b.fFailCameraAnimationBaseAnimSpeed);
  bGetXMLFloat(measure, "BPM", b.fBPM);
  bGetXMLFloat(measure, "StopTime", b.fStopTime);
  if (const char* check = szGetXMLText(measure, "CheckOnOff")) readCheck(check, b);
  readMarks(measure, "APress", b.nAPress);
  readMarks(measure, "A1On", b.nA1On);
  readMarks(measure, "A1Off", b.nA1Off);
  readMarks(measure, "A2On", b.nA2On);
  readMarks(measure, "A2Off", b.nA2Off);
  readCounts(measure, "A2Cnt", b.nA2Cnt);
  readMarks(measure, "BPress", b.nBPress);
  readMarks(measure, "B1On", b.nB1On);
  readMarks(measure, "B1Off", b.nB1Off);
  readMarks(measure, "B2On", b.nB2On);
  readMarks(measure, "B2Off", b.nB2Off);
  readCounts(measure, "B2Cnt", b.nB2Cnt);
  readMarks(measure, "XPress", b.nXPress);
}

// Four blank-separated one-based numbers, stored zero-based; a missing one reads as 0.
void readCameraZoom(const char* text, int (&zoom)[4]) {
  const char* p = text;
  for (int n = 0; n < 4; ++n) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    int value = 0;
    if (*p) {
      const char* end = p;
      while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
      CInStreamMemory in(p, int(end - p));
      in.scanf("%i", &value);
      p = end;
    }
    zoom[n] = value > INT_MIN ? value - 1 : INT_MIN;   // the lowest number has none below it
  }
}

struct SOpenRun {
  int measure = -1;  // -1: no run open
  int slot = 0;
  int beats = 0;
};

void closeRun(SOpenRun& run, SSongMoveBlock* measures, int (SSongMoveBlock::*length)[4], const char* error,
              int measure, int beat) {
  if (run.measure < 0) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, error, measure, beat);
    return;
  }
  (measures[run.measure].*length)[run.slot] = run.beats;
  run.measure = -1;
}

// A tap run's length is the number of beats from its start mark to its end mark.
void pairTapRuns(SSongMoveBlock* measures, int count) {
  SOpenRun a, b;
  for (int m = 0; m < count; ++m) {
    SSongMoveBlock& block = measures[m];
    for (int v = 1; v <= 4; ++v) {
      for (int s = 0; s < 4; ++s) {
        if (block.nA2On[s] == v) a = SOpenRun{m, s, 0};
        if (block.nA2Off[s] == v)
          closeRun(a, measures, &SSongMoveBlock::nA2Length, "ERROR A2Off without previous A2On Measure:%d Beat:%d", m, v);
        if (block.nB2On[s] == v) b = SOpenRun{m, s, 0};
        if (block.nB2Off[s] == v)
          closeRun(b, measures, &SSongMoveBlock::nB2Length, "ERROR B2Off without previous B2On Measure:%d Beat:%d", m, v);
      }
      if (a.measure >= 0) ++a.beats;
      if (b.measure >= 0) ++b.beats;
    }
  }
  if (a.measure >= 0) REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR A2On without a A2Off Measure:%d index:%d", a.measure, a.slot);
  if (b.measure >= 0) REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR B2On without a B2Off Measure:%d index:%d", b.measure, b.slot);
}

}  // namespace

static void activate_proxy(uint8_t* f) {
  CSongMoveBlockActor* song = frameThis<CSongMoveBlockActor>(f, 0, "activate");
  if (!song) return;
  CCastMember* member = frameEntityAs<CCastMember>(f, 4);
  if (!member) return;
  song->vActivate(member, frameEntityAs<CCastObject>(f, 8), frameString(f, 12));
  gDebugRhythmGameUI->reset();
}

CEntity* CSongMoveBlockActor::CreateFunc() { return new (std::nothrow) CSongMoveBlockActor; }

void CSongMoveBlockActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CSongMoveBlockActor", "CActor", -1);
  VelmorVirtualMachine::exportNativeFunction(
      "CSongMoveBlockActor",
      "void activate(@CCastMember poCastmember, @CCastObject poCameraAnimator, string poMusicText)", activate_proxy);
}

void CSongMoveBlockActor::initProperties() {
  DECLARE_ACTOR_PROPERTY(registryEntry, CSongMoveBlockActor, m_szXMLSongFile, eDataType_String,
                         "Name of song XML file to read");
}

CSongMoveBlockActor::~CSongMoveBlockActor() {
  m_oMusicInstance.stop();
  if (gSound) gSound->unregisterActorGameObject(this);
  clearSong();
  if (wg_poSongMoveBlock == this) wg_poSongMoveBlock = nullptr;
}

bool CSongMoveBlockActor::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  wg_poSongMoveBlock = this;
  vLoad();
  if (wg_poCastVideo && wg_poCastVideo->m_bSetUp && m_bLoaded) {
    wg_poCastVideo->setVideoName(szGetBackgroundVideo());
    wg_poCastVideo->activate();
  }
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Collision);
  return true;
}

void CSongMoveBlockActor::vLoad() {
  if (m_bLoaded) return;
  const char* name = m_szXMLSongFile;
  if (name && name[0]) {
    char path[512];
    std::snprintf(path, sizeof path, "data\\songs\\%s", name);
    ReadXMLData(path);
  }
  m_bLoaded = true;
}

void CSongMoveBlockActor::vActivate(CCastMember* member, CCastObject* cameraAnimator, const char* musicName) {
  wg_poSongMoveBlock = this;
  if (!member) return;
  // The clock starts from the first measure's record: a song without one
  // (missing, unreadable or empty file) cannot be played.
  if (!m_poMeasures || m_nNumMeasures < 1 || m_fSecondsPerBeat <= 0.0f) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::vActivate(%s): the song has no measures, not started\n",
            static_cast<const char*>(m_szXMLSongFile));
    return;
  }
  if (m_nNumDancers >= kSongMaxDancers) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "Too many castmembers dancing!");
    return;
  }
  bool dancing = false;
  for (int i = 0; i < m_nNumDancers; ++i) dancing = dancing || m_apoDancers[i] == member;
  if (!dancing) {
    const int index = m_nNumDancers++;
    m_apoDancers[index] = member;
    member->vControlBySong(true, index, gNextLevelToLoad);
    if (index == 0 || !m_poCameraAnimator) {
      m_poCameraAnimator = cameraAnimator;
      if (cameraAnimator) cameraAnimator->vControlBySong(true);
    }
  }
  if (m_bSongStarted) return;
  m_bNewBeat = true;
  m_fSongTime = kSongTimeNotStarted;
  m_fBeatTime = 0.0f;
  currentBeatTimer = 0.0f;
  m_nMeasure = m_nBeat = 0;
  m_nBeatsPerMeasure = m_poMeasures[0].nBeatsPerMeasure;
  m_bCheckOn = m_poMeasures[0].bCheckOn;
  m_bNextCheckOff = m_bNextFinal = false;
  m_bFinalReached = m_bCompletionShown = false;
  m_nMusicBeats = 0;
  m_nBeatsSeen = 0;
  m_fSyncRemaining = m_fSyncOffset = 0.0f;
  if (musicName && musicName[0] && m_oMusic.find(musicName)) {
    m_bMusicPending = true;
    soundEventGlobal("Stop_Music");
  }
}

void CSongMoveBlockActor::soundBeatCallback() {
  m_nMusicBeats.fetch_add(1);
  m_fLastBeatNotifyTime.store(m_fBeatTime.load());
}

void CSongMoveBlockActor::startCorrection(float amount) {
  m_nSyncHold = 2;
  m_fSyncOffset = amount;
  m_fSyncRemaining = 0.75f * m_fSecondsPerBeat;
}

// The clock counts the music's beat notices; one that never comes would
// leave it a beat short (and the clock a beat behind) for the rest of the
// song. Where the music's play position shows the count a whole beat short
// (half a beat past the missing notice's time, so a notice merely on its way
// is not counted twice), the missing beats are counted as seen: the clock,
// which runs on the frame time, was never off. A refused position (0), a
// looped one (it restarts below the count) or a paused one adds nothing.
void CSongMoveBlockActor::countLostBeats(float secondsPerBeat) {
  const float heard = m_oMusicInstance.getPlaybackTime();
  if (!(heard > 0.0f)) return;
  // Notices come at the music's beats from its start: 1 at 0, 2 at one beat...
  const float due = std::floor(heard / secondsPerBeat - 0.5f) + 1.0f;
  int counted = m_nMusicBeats.load();
  if (!(due >= float(counted) + 1.0f) || due > float(INT_MAX / 2)) return;
  const int missing = int(due) - counted;
  if (m_nMusicBeats.compare_exchange_strong(counted, counted + missing)) m_nBeatsSeen += missing;
}

void CSongMoveBlockActor::process(float dt) {
  if (!m_bLoaded) return;
  if (m_bMusicPending && !m_bSongStarted) {
    m_bSongStarted = true;
    m_nMusicBeats = 0;
    m_nBeatsSeen = 0;
    m_oMusicInstance = m_oMusic.start(this);
  }
  const float T = m_fSecondsPerBeat;
  if (!m_bSongStarted || T <= 0.0f) return;
  const int bpm = m_nBeatsPerMeasure > 0 ? m_nBeatsPerMeasure : 4;
  countLostBeats(T);

  if (m_fSongTime == kSongTimeNotStarted) {
    const int n = m_nMusicBeats.load();
    if (n < 1) return;
    m_nBeatsSeen = n;
    m_fSongTime = float(n) * T;
    m_fBeatTime = float(n) * T;
  }

  float beatTime = m_fBeatTime.load();
  const int music = m_nMusicBeats.load();
  if (m_nBeatsSeen < music) {
    const int s = ++m_nBeatsSeen;
    const int e = (s - 1) % bpm;  // the beat the music is on
    if (s != music && music - s > 1) {
      // Frames missed more than one beat: take the time, and let the next
      // beat pass before judging the drift.
      m_nBeatsSeen = music;
      m_nSyncHold = 2;
      const float missed = float(music - s) * T;
      m_fSongTime += missed;
      beatTime += missed;
    }
    // Judged against the newest beat only: of two that arrived between
    // frames the first is a beat old, and correcting by it would throw the
    // clock a beat off the music.
    if (m_nSyncHold == 0 && m_nBeat != e && m_nBeatsSeen == music) {
      const bool ahead = (m_nBeat == 0 && e == 3) || m_nBeat - e == 1;
      if (ahead) {
        if (beatTime > sGVar_fBeatSyncThresholdPos * T) startCorrection(-0.9f * beatTime);
      } else if (beatTime < sGVar_fBeatSyncThresholdNeg * T) {
        startCorrection(0.9f * (T - beatTime));
      }
    }
    const int limit = sGVar_bBeatSyncStartOnly ? 32 : 999;
    if (m_nBeatsSeen >= 16 && m_nBeatsSeen <= limit && m_nSyncHold == 0) {
      // In step the clock is just into the beat after e when the music's
      // beat arrives: there it is ahead by its beat time. Still on e it is
      // behind by the rest of the beat, however far into e it is: pulling it
      // back by its beat time would leave it a whole beat behind the music.
      const int d = m_nBeat - e;
      const bool wrapped = m_nBeat == 0 && e == 3;
      if (beatTime > sGVar_fBeatSyncThresholdPos * T && m_nBeatsSeen == music && (d == 1 || wrapped)) {
        startCorrection(-sGVar_fBeatSyncCorrectPos * beatTime);
      } else if (beatTime < sGVar_fBeatSyncThresholdNeg * T &&
                 ((m_nBeatsSeen == music && m_nBeat <= e && !wrapped) ||
                  (m_nBeat == 3 && e == 0 && (m_nBeatsSeen == music || m_nBeatsSeen == music - 1)))) {
        startCorrection(sGVar_fBeatSyncCorrectNeg * (T - beatTime));
      }
    }
    if (m_nSyncHold > 0) --m_nSyncHold;
  }

  if (m_fSyncRemaining > 0.0f) {
    const float step = dt < m_fSyncRemaining ? dt : m_fSyncRemaining;
    m_fSyncRemaining -= step;
    const float shift = m_fSyncOffset * step / (0.75f * T);
    m_fSongTime += shift;
    beatTime += shift;
  }
  if (m_bPaused) {
    m_fBeatTime = beatTime;
    currentBeatTimer = beatTime;
    return;
  }

  const float advance = dt * sGVar_fSlowMotion;
  m_fSongTime += advance;
  beatTime += advance;
  if (beatTime >= T) {
    beatTime -= T;
    m_bNewBeat = true;
    m_fBeatTime = beatTime;
    countBeat();
  } else if (beatTime < 0.0f) {
    // A correction pulled the clock back past the start of the beat.
    beatTime += T;
    if (--m_nBeat < 0) {
      if (m_nMeasure > 0) {
        --m_nMeasure;
        m_nBeatsPerMeasure = m_poMeasures[m_nMeasure].nBeatsPerMeasure;
        m_nBeat = m_nBeatsPerMeasure - 1;
      } else {
        m_nMeasure = m_nBeat = 0;
        beatTime = 0.0f;
      }
    }
    m_bNewBeat = false;
  } else {
    m_bNewBeat = false;
  }
  m_fBeatTime = beatTime;
  currentBeatTimer = m_fBeatTime.load();
}

void CSongMoveBlockActor::countBeat() {
  if (++m_nBeat < m_nBeatsPerMeasure) return;
  m_nBeat = 0;
  ++m_nMeasure;
  int end = m_nNumMeasures;
  if (m_bFinalReached) {
    if (!m_bCompletionShown) {
      m_bCompletionShown = true;
      if (gGameState && gGameState->twoPlayerRhythmActive && gGameState->activeRhythmPlayer == 1) hudPlayRhythmCompletion();
    }
    // A failing song ends early; never past its last record.
    if (m_bFailing && m_nNumFailMeasures > 0 && m_nNumFailMeasures < end) end = m_nNumFailMeasures;
  }
  if (m_nMeasure >= end) {
    endSong();
    return;
  }
  const SSongMoveBlock& measure = m_poMeasures[m_nMeasure];
  m_nBeatsPerMeasure = measure.nBeatsPerMeasure;
  if (measure.bCheckOn) m_bCheckOn = true;
  else if (measure.bCheckOff) m_bCheckOn = false;
  if (m_nMeasure + 1 < m_nNumMeasures && m_poMeasures[m_nMeasure + 1].bCheckOff) {
    m_bNextCheckOff = true;
    m_bNextFinal = m_poMeasures[m_nMeasure + 1].bFinal;
    if (m_bNextFinal) m_bFinalReached = true;
  } else {
    m_bNextCheckOff = m_bNextFinal = false;
  }
}

void CSongMoveBlockActor::endSong() {
  // Dancer 0's release runs the level's script, which may activate this block
  // again: the song is over and its lists are empty before anyone is told.
  CCastMember* dancers[kSongMaxDancers];
  const int dancerCount = m_nNumDancers;
  for (int i = 0; i < dancerCount; ++i) {
    dancers[i] = m_apoDancers[i];
    m_apoDancers[i] = nullptr;
  }
  CCastObject* cameraAnimator = m_poCameraAnimator;
  m_nMusicBeats = 0;
  m_nBeatsSeen = 0;
  m_bMusicPending = false;
  m_bSongStarted = false;
  m_nNumDancers = 0;
  m_poCameraAnimator = nullptr;
  m_oMusicInstance.stop();
  // Dancer 0, the one that calls the script, goes last, so a song the script
  // starts keeps the dancers and camera it takes.
  if (cameraAnimator) cameraAnimator->vControlBySong(false);
  for (int i = dancerCount - 1; i >= 0; --i)
    if (dancers[i]) dancers[i]->vControlBySong(false, i, gNextLevelToLoad);
}

void CSongMoveBlockActor::clearSong() {
  delete[] m_poMeasures;
  m_poMeasures = nullptr;
  m_nNumMeasures = 0;
  m_nNumFailMeasures = 0;
  m_fBaseAnimSpeed = 0.0f;
  m_fSecondsPerBeat = 0.0f;
  m_szBackgroundMovie[0] = '\0';
  for (int& zoom : m_anCameraZoom) zoom = 0;
}

void CSongMoveBlockActor::ReadXMLData(const char* path) {
  clearSong();
  CInStreamFile file;
  if (!path || !file.open(path, eFileModeBinary)) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::ReadXMLData(%s): unable to open\n", path ? path : "");
    return;
  }
  const int length = file.getLength();
  std::unique_ptr<char[]> buffer;
  if (length >= 0 && length <= kSongFileMaxBytes) buffer.reset(new (std::nothrow) char[size_t(length) + 1]);
  if (!buffer || file.read(buffer.get(), length) != length) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::ReadXMLData(%s): unable to open\n", path);
    return;
  }
  file.close();
  ReadXMLBuffer(buffer.get(), length, path);
}

void CSongMoveBlockActor::ReadXMLBuffer(const char* buffer, int length, const char* path) {
  clearSong();
  if (!path) path = "";
  tinyxml2::XMLDocument document;
  const tinyxml2::XMLElement* info = nullptr;
  int measureCount = -1;
  float fileSpeed = 0.0f;
  if (buffer && length >= 0 && document.Parse(buffer, size_t(length)) == tinyxml2::XML_SUCCESS) {
    if (const tinyxml2::XMLElement* root = document.FirstChildElement("Root")) info = root->FirstChildElement("SongInfo");
  }
  // The header has no defaults for these: without them the song is unreadable.
  if (!info || !bGetXMLFloat(info, "BaseAnimSpeed", fileSpeed) || !bGetXMLInt(info, "NumberMeasures", measureCount) ||
      measureCount < 0 || measureCount > kSongMaxMeasures) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::ReadXMLData(%s): unable to open\n", path);
    return;
  }
  int failMeasures = 0;
  bGetXMLInt(info, "NumberFailMeasures", failMeasures);
  bGetXMLString(info, "BackgroundMovie", m_szBackgroundMovie, int(sizeof m_szBackgroundMovie));
  if (const char* zoom = szGetXMLText(info, "CameraZoom")) readCameraZoom(zoom, m_anCameraZoom);

  // Whatever the file says, the songs are played at one tempo.
  m_fBaseAnimSpeed = kSongBaseAnimSpeed;
  m_fSecondsPerBeat = 60.0f / m_fBaseAnimSpeed;
  m_nNumFailMeasures = failMeasures;
  m_nNumMeasures = measureCount;
  m_poMeasures = measureCount ? new SSongMoveBlock[size_t(measureCount)] : nullptr;

  int read = 0;
  if (const tinyxml2::XMLElement* measures = document.FirstChildElement("Root")->FirstChildElement("Measures")) {
    for (const tinyxml2::XMLElement* measure = measures->FirstChildElement("Measure"); measure && read < measureCount;
         measure = measure->NextSiblingElement("Measure"))
      readMeasure(measure, m_poMeasures[read++]);
  }
  pairTapRuns(m_poMeasures, read);
}

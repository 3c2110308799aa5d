/*
 * Plays videos through the video kit and draws their frames with the render API. CVideoPlayer
 * turns a name into a ".bik" file name, owns one CBinkVideo and forwards each call to it.
 * CBinkVideo opens the kit's video on the engine heap and creates the frame-buffer textures. Each
 * game frame, process() decodes, and render() or selectTextures() puts the current frame on screen
 * or on texture stages. Closing, drawing and the state reset unlock the render API's mutex only if
 * they took it. gBink follows the handle opened last and is cleared when that video closes.
 */
#include "platform/video_player.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/frame_times.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/heap.h"
#include "framework/game_base.h"
#include "host/video/bink_textures.h"
#include "core/disc_read.h"
#include "platform/program_entry.h"
#include "platform/render_device.h"
#include "platform/render_state_ops.h"
#include "render/render_targets.h"
#include "platform/render_textures.h"
#include "render/back_end_table.h"
#include "platform/sound_engine.h"
#include "render/dyntex.h"
#include "render/mini3d.h"

char CVideoPlayer::defaultFileExt[16] = {};
HBINK gBink = nullptr;

namespace {

// Sizes beyond int's range become -1 instead of wrapping to some other value in the conversion.
void* binkAlloc(uint32_t bytes) { return ourMalloc2(bytes > 0x7FFFFFFFu ? -1 : int(bytes)); }
void binkFree(void* p) { ourFree(p); }

// Lowers only the text's characters, so `word` must be lower-case to match; e.g. "Intro_LOADING"
// contains "loading". An empty word matches any non-empty text.
bool containsNoCase(const char* text, const char* word) {
  size_t n = std::strlen(word);
  for (; *text; ++text) {
    size_t i = 0;
    while (i < n && text[i] && std::tolower(uint8_t(text[i])) == word[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

// A name from data must stay on the disc: no parent components, no drive.
bool staysOnDisc(const char* name) {
  // A colon anywhere counts as a drive or device prefix.
  if (std::strchr(name, ':')) return false;
  const char* p = name;
  while (*p) {
    // Walks the components between separators: "/a/../b" is refused at "..", but "..x" passes
    // because only a component of exactly two dots counts.
    const char* end = p;
    while (*end && !isPathSeparator(*end)) ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace

void initPlatformVideoFileExtensions() {
  // Fills only an empty extension, so one set earlier is kept.
  if (!CVideoPlayer::defaultFileExt[0]) std::snprintf(CVideoPlayer::defaultFileExt, 16, "%s", kVideoFileExt_Bink);
}

// ---- CBinkVideo ------------------------------------------------------------------

bool CBinkVideo::open(const char* name, String& error, CStrList& warnings, bool useGivenFlags, uint32_t flags) {
  // Cleared so the next process() starts the exit-input delay again.
  started = false;
  return openWII(name, error, warnings, useGivenFlags ? flags : kDefaultOpenFlags);
}

bool CBinkVideo::openWII(const char* name, String& error, CStrList& warnings, uint32_t flags) {
  // Releases any previous video and its textures first, so reopening the same object leaks
  // nothing.
  close(false);
  BinkSetMemory(binkAlloc, binkFree);
  // Static because the kit is handed its address.
  static BINKAXPARAMS axParams = {binkAlloc, binkFree};
  BinkSetSoundSystem(BinkOpenAX, reinterpret_cast<uintptr_t>(&axParams));
  BinkSetIOSize(kIOSize);

  // The path is the directory plus base name, with backslashes turned to slashes, a leading "/"
  // and ".bik" appended, whatever extension the name had.
  char directory[kPathComponentSize * 4] = {}, base[kPathComponentSize] = {};
  splitFilename(name, nullptr, directory, base, nullptr);
  char stem[sizeof directory + sizeof base];
  std::snprintf(stem, sizeof stem, "%s%s", directory, base);
  for (char* c = stem; *c; ++c)
    if (*c == '\\') *c = '/';
  char path[sizeof stem + 8];
  std::snprintf(path, sizeof path, "%s%s%s", "/", stem, ".bik");
  if (!staysOnDisc(path)) {
    error.printf("Unable to open file %s", name);
    return false;
  }
  // E.g. "Loading_Screen" gets the extra open flag.
  if (containsNoCase(path, "loading")) flags |= kLoadingOpenFlag;
  kitVideo = BinkOpen(path, flags);
  // Set from the open's result, so a failed open leaves gBink null.
  gBink = kitVideo;
  if (!kitVideo) {
    error = BinkGetError();
    close(false);
    return false;
  }
  // Running out of memory is fatal here. The block is zeroed before the kit writes its
  // frame-buffer description into it.
  textureSet = static_cast<BINKTEXTURESET*>(ourMalloc2(kTextureSetBytes));
  if (!textureSet) GTFO("Out of memory");
  std::memset(static_cast<void*>(textureSet), 0, kTextureSetBytes);
  updateVolume();
  BinkGetFrameBuffersInfo(kitVideo, &textureSet->bink_buffers);
  if (!Create_Bink_textures(textureSet)) {
    error = "unable to create textureSet";
    close(false);
    return false;
  }
  // Registered only after the textures exist, so the kit decodes into them.
  BinkRegisterFrameBuffers(kitVideo, &textureSet->bink_buffers);
  return true;
}

void CBinkVideo::close(bool) {
  // The mutex is released at the end only if this call took it.
  const bool locked = CMini3D::lockMutex();
  if (kitVideo) {
    BinkClose(kitVideo);
    // Cleared only while it still names this video, so a video opened later keeps its handle.
    if (gBink == kitVideo) gBink = nullptr;
    kitVideo = nullptr;
  }
  // The plane textures go before the texture set, because holdsPlane compares against its texel
  // pointers.
  freePlaneTextures();
  if (textureSet) {
    Free_Bink_textures(textureSet);
    ourFree(textureSet);
    textureSet = nullptr;
  }
  // The state reset sends commands too: a screen thread covering the unload
  // that closes the video may be drawing.
  resetWiiStatesForBink(bPastLogoParade);
  if (locked) CMini3D::unlockMutex();
  // The next video starts with background reading counted as suspended.
  readingResumed = false;
}

unsigned CBinkVideo::getFrame() { return kitVideo ? kitVideo->FrameNum : 0; }
unsigned CBinkVideo::getLengthInFrames() { return kitVideo ? kitVideo->Frames : 0; }
float CBinkVideo::getFramesPerSecond() {
  // A zero divisor gives 0 fps rather than a division by zero, and getTime and getLengthInSeconds
  // then report 0. E.g. 30000/1001 gives about 29.97.
  if (!kitVideo || kitVideo->FrameRateDiv == 0) return 0.0f;
  return float(kitVideo->FrameRate) / float(kitVideo->FrameRateDiv);
}
float CBinkVideo::getTime() {
  float fps = getFramesPerSecond();
  return fps > 0.0f ? float(kitVideo->FrameNum) / fps : 0.0f;
}
float CBinkVideo::getLengthInSeconds() {
  float fps = getFramesPerSecond();
  return fps > 0.0f ? float(kitVideo->Frames) / fps : 0.0f;
}

bool CBinkVideo::setFrame(unsigned frame) {
  if (!kitVideo) return false;
  // Jumps to the key frame the kit picks for `frame`. A frame past the length moves nothing, yet
  // the call still reports true.
  if (frame <= kitVideo->Frames) BinkGoto(kitVideo, BinkGetKeyFrame(kitVideo, frame, 0), 0);
  return true;
}

bool CBinkVideo::setTime(float seconds) {
  if (!kitVideo) return false;
  float frame = getFramesPerSecond() * seconds;
  // Truncated; a negative, NaN or huge time gives frame 0 or the last.
  kitVideo->FrameNum = !(frame > 0.0f) ? 0u : frame >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(frame);
  return true;
}

bool CBinkVideo::setLooping(bool on) {
  looping = on;
  return true;
}

bool CBinkVideo::setPaused(bool pause) {
  if (!kitVideo) return false;
  if (pause == paused) return true;
  // Keeps the kit's answer, so the result is true only when the kit's state matches the request.
  paused = BinkPause(kitVideo, pause ? 1 : 0) != 0;
  return paused == pause;
}

namespace {
int32_t kitVolume(float v) {
  // E.g. 0.5 gives 16384, 1.2 clamps to 32768 and -0.1 gives 0.
  float k = 32768.0f * v;
  if (!(k > 0.0f)) return 0;  // NaN too
  return k >= 32768.0f ? 32768 : int32_t(k);
}
}  // namespace

bool CBinkVideo::setVolume(float v) {
  if (!kitVideo) return false;
  // Every track gets the same level.
  for (uint32_t t = 0; t < kitVideo->NumTracks; ++t) BinkSetVolume(kitVideo, t, kitVolume(v));
  volume = v;
  return true;
}

bool CBinkVideo::setVolumeChannel(int track, float v) {
  if (!kitVideo || track < 0 || uint32_t(track) >= kitVideo->NumTracks) return false;
  BinkSetVolume(kitVideo, uint32_t(track), kitVolume(v));
  // Records the level last set on any single track.
  volume = v;
  return true;
}

void CBinkVideo::updateVolume() {
  // Without a sound engine the volume stays as it is.
  if (gSound) setVolume(gSound->getCurrentChannelVolume(kVolumeFMV));
}

void CBinkVideo::setExitInputDelay(float seconds) { exitInputDelay = seconds; }

bool CBinkVideo::checkReadError() {
  // A reading error closes the video and then runs the disc-status check.
  if (kitVideo && kitVideo->ReadError) {
    close(false);
    readDVDAndCheckStatus();
  }
  return kitVideo == nullptr;
}

int CBinkVideo::process() {
  if (!kitVideo) return -1;
  // The delay is counted from the first process() after opening.
  if (!started) {
    remainingDelay = exitInputDelay;
    started = true;
  }
  if (remainingDelay > 0.0f) {
    // E.g. a delay of 2.0 with 0.5-second frames allows skipping from the fourth call on.
    remainingDelay -= gameBaseFrameTime();
    if (remainingDelay < 0.0f) remainingDelay = 0.0f;
  }
  // Only exactly 0 allows skipping: a negative delay never does.
  if (remainingDelay == 0.0f && gGameBase && gGameBase->checkForExitVideo()) return 0;
  // A nonzero wait means the next frame is not due yet.
  if (BinkWait(kitVideo)) return 2;
  // Waits until the GPU has finished with the textures before the kit decodes into them.
  Wait_for_Bink_textures(textureSet);
  BinkDoFrame(kitVideo);
  // While playback is behind, frames are decoded and stepped past without drawing. Each step
  // checks for a reading error and for the end.
  while (BinkShouldSkip(kitVideo)) {
    BinkNextFrame(kitVideo);
    if (checkReadError()) return 0;
    BinkDoFrame(kitVideo);
    // The end is reached when the frame number equals the frame count.
    if (!looping && kitVideo->FrameNum == kitVideo->Frames) return 0;
  }
  BinkNextFrame(kitVideo);
  if (checkReadError()) return 0;
  if (!looping && kitVideo->FrameNum == kitVideo->Frames) return 0;
  BINKREALTIME rt;
  BinkGetRealtime(kitVideo, &rt, 0);
  // With an unknown buffer size, 100 counts as full. Reading resumes below 20% and suspends above
  // 80%, so 0.5 changes nothing.
  float ratio = rt.ReadBufferSize == 0 ? 100.0f : float(rt.ReadBufferUsed) / float(rt.ReadBufferSize);
  if (!readingResumed && ratio < 0.2f) {
    BinkControlBackgroundIO(kitVideo, BINKBGIORESUME);
    readingResumed = true;
  } else if (readingResumed && ratio > 0.8f) {
    BinkControlBackgroundIO(kitVideo, BINKBGIOSUSPEND);
    readingResumed = false;
  }
  return 1;
}

void CBinkVideo::render() {
  if (!kitVideo) return;
  CSaveMini3DCamera camera;
  const bool locked = CMini3D::lockMutex();
  CMini3D::clear(1);
  float x, y, x2, y2;
  CMini3D::getWindow(&x, &y, &x2, &y2);
  const float W = x2 - x, H = y2 - y;
  float w = float(kitVideo->Width), h = float(kitVideo->Height);
  float sx = W / w, sy = H / h;
  // The smaller scale keeps the aspect. E.g. a 640x480 window and a 640x360 video give s = 1,
  // drawn 60 pixels down.
  float s = sx < sy ? sx : sy;
  Draw_Bink_textures(textureSet, x + (W - s * w) / 2.0f, y + (H - s * h) / 2.0f, s, s, 1.0f);
  // Resets the render states after the kit's draw, before other drawing through the render API.
  resetWiiStatesForBink(false);
  if (locked) CMini3D::unlockMutex();
}

bool CBinkVideo::getVideoSize(int* width, int* height) {
  if (!kitVideo) return false;
  if (width) *width = int(kitVideo->Width);
  if (height) *height = int(kitVideo->Height);
  return true;
}

bool CBinkVideo::selectMaterial() {
  // Fails until a video has created its texture set.
  if (!textureSet) return false;
  CMini3D::setMultiTextureBlend(kMultiTextureBlendVideo);
  return true;
}

namespace {
// Whether back-end texture `handle` still shows `texels`: resetting the render
// API's texture cache frees every back-end texture, and the slot may since
// hold another.
bool holdsPlane(int handle, const void* texels) {
  // Slot 0 means none, and null texels never match.
  return handle > 0 && handle < kMaxTextureSlots && texels && textureList[handle].texels == texels;
}
}  // namespace

bool CBinkVideo::selectTextures(int a, int b, int c) {
  if (!kitVideo || !textureSet) return false;
  const SAPIDLLTable& T = gAPIDLLTable;
  // Needs all three back-end entries; otherwise nothing is selected.
  if (!T.pAPIDLLallocateTexture || !T.pAPIDLLregisterTexture || !T.pAPIDLLselectTexture) return false;
  const int stages[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    CMini3D::setTextureClamp(3, stages[i]);
    uint32_t w = 0, h = 0;
    void* texels = const_cast<void*>(Get_Bink_plane_texture(textureSet, i, &w, &h));
    if (!texels) return false;
    // Allocates a new grayscale texture only when the handle no longer shows these texels;
    // otherwise it is reused.
    if (!holdsPlane(planeTexture[i], texels)) {
      SAPITextureFormat format{};
      format.type = kTexGCGrayscale8;
      format.width = int32_t(w);
      format.height = int32_t(h);
      planeTexture[i] = T.pAPIDLLallocateTexture(&format, true);
    }
    // Registered again each frame: the back end then loads the new texels.
    T.pAPIDLLregisterTexture(planeTexture[i], texels);
    T.pAPIDLLselectTexture(planeTexture[i], stages[i]);
  }
  // The render API's idea of what each stage holds is stale now.
  CMini3D::removeTextureFromCache(nullptr);
  return true;
}

void CBinkVideo::freePlaneTextures() {
  for (int i = 0; i < 3; ++i) {
    // Without a texture set no plane counts as held, so the handles are only dropped.
    const void* texels = textureSet ? textureSet->planeTexels[i] : nullptr;
    if (holdsPlane(planeTexture[i], texels) && gAPIDLLTable.pAPIDLLfreeTexture)
      gAPIDLLTable.pAPIDLLfreeTexture(planeTexture[i]);
    // Zeroed even when not freed, since a stale slot may now hold another texture.
    planeTexture[i] = 0;
  }
}

// ---- CVideoPlayer ----------------------------------------------------------------

bool CVideoPlayer::open(const char* name, String& error, CStrList& warnings, bool given, uint32_t flags) {
  // Deletes the previous video first. The name is truncated to fileName's size.
  close(false);
  std::snprintf(fileName, sizeof fileName, "%s", name ? name : "");
  useGivenFlags = given;
  openFlags = flags;
  char fullName[kPathComponentSize * 4];
  char extension[kPathComponentSize] = {};
  splitFilename(fileName, nullptr, nullptr, nullptr, extension);
  // A name without an extension gets the default one, e.g. "intro" becomes "intro.bik".
  if (!extension[0]) {
    if (!defaultFileExt[0]) {
      error = "No default video file extension set";
      return false;
    }
    std::snprintf(fullName, sizeof fullName, "%s%s", fileName, defaultFileExt);
  } else {
    std::snprintf(fullName, sizeof fullName, "%s", fileName);
  }
  splitFilename(fullName, nullptr, nullptr, nullptr, extension);
  // Any extension other than ".bik", compared without case, is refused.
  if (strcasecmp(extension, kVideoFileExt_Bink) != 0) {
    error.printf("Unable to open file %s", fullName);
    return false;
  }
  CBinkVideo* bink = new CBinkVideo();
  // Stored before opening, so close() on failure deletes it.
  video = bink;
  bink->vSetInitialVolume(initialVolume);
  if (!bink->open(fullName, error, warnings, given, flags)) {
    close(false);
    return false;
  }
  return true;
}

bool CVideoPlayer::open(const char* name, bool given, uint32_t flags) {
  String error;
  CStrList warnings;
  return open(name, error, warnings, given, flags);
}

void CVideoPlayer::close(bool forgetName) {
  // Keeping the name lets bReOpen open it again.
  if (forgetName) fileName[0] = 0;
  delete video;
  video = nullptr;
}

bool CVideoPlayer::bReOpen() {
  // With no name to reopen, the call counts as success.
  if (!fileName[0]) return true;
  char name[kMaxFileName];
  // Copied because open() writes fileName from its argument.
  std::memcpy(name, fileName, sizeof name);
  if (!open(name, useGivenFlags, openFlags)) return false;
  // Applies the delay set earlier to the new video.
  if (video) video->setExitInputDelay(exitInputDelay);
  return true;
}

void CVideoPlayer::setExitInputDelay(float seconds) {
  // With no video open, the delay is not stored, so bReOpen reapplies only a delay set while a
  // video was open.
  if (!video) return;
  video->setExitInputDelay(seconds);
  exitInputDelay = seconds;
}

void CVideoPlayer::renderToTexture(int index) {
  CMini3D::beginRenderToTexture(index, 0);
  float x1, y1, x2, y2;
  CMini3D::getWindow(&x1, &y1, &x2, &y2);
  const uint32_t colour = CMini3D::constantColorARGB;
  // An index outside the configured render textures gives a 0x0 window.
  const bool configured = index >= 0 && index < gSpecialTextures.renderTextureCount && index < kMaxRenderTextures;
  const int tw = configured ? gSpecialTextures.renderTextureSize[index][0] : 0;
  const int th = configured ? gSpecialTextures.renderTextureSize[index][1] : 0;
  CMini3D::setWindow(0.0f, 0.0f, float(tw), float(th));
  // Clears the target to zero colour; the saved colour and window are restored afterwards.
  CMini3D::setARGB(0u);
  CMini3D::clear(16);
  render();
  CMini3D::endRenderToTexture();
  CMini3D::setARGB(colour);
  CMini3D::setWindow(x1, y1, x2, y2);
}

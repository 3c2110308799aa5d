#pragma once
// Video playback: the abstract video (CVideo), the implementation over the
// video kit (CBinkVideo) and the facade the game uses (CVideoPlayer).
//
// process() answers -1 with no video open, 0 when playback has ended (the end
// of a non-looping video, a reading error, or the player skipped it), 1 when
// a new frame was decoded and 2 when the next frame is not due yet.
// Volumes are 0..1 (1 = full); times are seconds.

#include <cstdint>

#include "core/ql_string.h"
#include "core/str_list.h"
#include "host/video/bink.h"

struct BINKTEXTURESET;

class CVideo {
public:
  virtual ~CVideo() {}
  virtual bool isOpen() = 0;
  virtual bool open(const char* name, String& error, CStrList& warnings, bool useGivenFlags, uint32_t openFlags) = 0;
  virtual void close(bool forgetName) = 0;
  virtual unsigned getFrame() = 0;
  virtual float getTime() = 0;
  virtual unsigned getLengthInFrames() = 0;
  virtual float getLengthInSeconds() = 0;
  virtual bool setFrame(unsigned frame) = 0;
  virtual bool setTime(float seconds) = 0;
  virtual bool canSeek() = 0;
  virtual bool isLooping() = 0;
  virtual bool setLooping(bool looping) = 0;
  virtual float getFramesPerSecond() = 0;
  virtual bool isPaused() = 0;
  virtual bool setPaused(bool paused) = 0;
  virtual float getVolume() = 0;
  virtual bool setVolume(float volume) = 0;
  virtual void updateVolume() {}
  virtual void vSetInitialVolume(float volume) {}
  virtual int process() = 0;
  virtual void render() = 0;
  virtual bool getVideoSize(int* width, int* height) = 0;
  virtual bool selectMaterial() = 0;
  virtual bool selectTextures(int stageY, int stageCr, int stageCb) = 0;
  virtual void doneUsingTextures(int stageY, int stageCr, int stageCb) = 0;
  virtual bool isValid() = 0;
  virtual void setExitInputDelay(float seconds) {}
};

class CBinkVideo : public CVideo {
public:
  static constexpr uint32_t kDefaultOpenFlags = 0x104400;
  static constexpr uint32_t kLoadingOpenFlag = 0x2000;  // added for paths containing "loading"
  static constexpr uint32_t kIOSize = 0x200000;
  static constexpr int kTextureSetBytes = 480;

  CBinkVideo() {}
  ~CBinkVideo() override { close(false); }
  bool isOpen() override { return kitVideo != nullptr; }
  bool open(const char* name, String& error, CStrList& warnings, bool useGivenFlags, uint32_t openFlags) override;
  void close(bool forgetName) override;
  unsigned getFrame() override;
  float getTime() override;
  unsigned getLengthInFrames() override;
  float getLengthInSeconds() override;
  bool setFrame(unsigned frame) override;
  bool setTime(float seconds) override;
  bool canSeek() override { return false; }
  bool isLooping() override { return looping; }
  bool setLooping(bool on) override;
  float getFramesPerSecond() override;
  bool isPaused() override { return paused; }
  bool setPaused(bool pause) override;
  float getVolume() override { return volume; }
  bool setVolume(float v) override;                     // 32768 x v truncated, clamped 0..32768, every track
  void updateVolume() override;                         // the sound engine's channel 4 (video)
  void vSetInitialVolume(float v) override { initialVolume = v; }
  int process() override;
  void render() override;                               // letterboxed over the render API's window
  bool getVideoSize(int* width, int* height) override;
  // Multi-texture blend 91: the planes on stages 0, 12 and 21 make the picture.
  bool selectMaterial() override;
  // The current frame's Y, cR and cB planes on the three stages, clamped.
  bool selectTextures(int stageY, int stageCr, int stageCb) override;
  void doneUsingTextures(int, int, int) override {}
  bool isValid() override { return kitVideo != nullptr; }
  void setExitInputDelay(float seconds) override;
  virtual bool setVolumeChannel(int track, float v);    // false for a track outside 0..tracks-1
  virtual bool openWII(const char* name, String& error, CStrList& warnings, uint32_t openFlags);

  bool started = false;
  float exitInputDelay = -1.0f;   // seconds before skipping is allowed; negative: never
  float remainingDelay = -1.0f;
  bool paused = false;
  float initialVolume = -1.0f;
  HBINK kitVideo = nullptr;
  BINKTEXTURESET* textureSet = nullptr;  // kTextureSetBytes of MEM2
  int planeTexture[3] = {};              // back-end texture handles over the Y, cR and cB planes; 0 none
  float volume = 1.0f;
  bool looping = false;
  bool readingResumed = false;

private:
  bool checkReadError();  // true when a reading error closed the video
  void freePlaneTextures();
};

class CVideoPlayer : public CVideo {
public:
  static constexpr int kMaxFileName = 64;
  static char defaultFileExt[16];

  CVideoPlayer() {}
  ~CVideoPlayer() override { close(false); }
  bool isOpen() override { return video && video->isOpen(); }
  bool open(const char* name, String& error, CStrList& warnings, bool useGivenFlags, uint32_t openFlags) override;
  void close(bool forgetName) override;
  unsigned getFrame() override { return video ? video->getFrame() : 0; }
  float getTime() override { return video ? video->getTime() : 0.0f; }
  unsigned getLengthInFrames() override { return video ? video->getLengthInFrames() : 0; }
  float getLengthInSeconds() override { return video ? video->getLengthInSeconds() : 0.0f; }
  bool setFrame(unsigned frame) override { return video && video->setFrame(frame); }
  bool setTime(float seconds) override { return video && video->setTime(seconds); }
  bool canSeek() override { return video && video->canSeek(); }
  bool isLooping() override { return video && video->isLooping(); }
  bool setLooping(bool on) override { return video && video->setLooping(on); }
  float getFramesPerSecond() override { return video ? video->getFramesPerSecond() : 0.0f; }
  bool isPaused() override { return video && video->isPaused(); }
  bool setPaused(bool pause) override { return video && video->setPaused(pause); }
  float getVolume() override { return video ? video->getVolume() : 0.0f; }
  bool setVolume(float v) override { return video && video->setVolume(v); }
  void updateVolume() override {
    if (video) video->updateVolume();
  }
  void vSetInitialVolume(float v) override { initialVolume = v; }
  int process() override { return video ? video->process() : -1; }
  void render() override {
    if (video) video->render();
  }
  bool getVideoSize(int* width, int* height) override { return video && video->getVideoSize(width, height); }
  bool selectMaterial() override { return video && video->selectMaterial(); }
  bool selectTextures(int a, int b, int c) override { return video && video->selectTextures(a, b, c); }
  void doneUsingTextures(int a, int b, int c) override {
    if (video) video->doneUsingTextures(a, b, c);
  }
  bool isValid() override { return video && video->isValid(); }
  void setExitInputDelay(float seconds) override;
  virtual bool open(const char* name, bool useGivenFlags, uint32_t openFlags);
  virtual bool bReOpen();
  virtual void renderToTexture(int renderTexture);

  CVideo* video = nullptr;
  float initialVolume = -1.0f;
  char fileName[kMaxFileName] = {};
  bool useGivenFlags = false;
  uint32_t openFlags = 0;
  float exitInputDelay = -1.0f;
};

inline constexpr const char* kVideoFileExt_Bink = ".bik";
// Fills CVideoPlayer::defaultFileExt with ".bik" when it is empty.
void initPlatformVideoFileExtensions();

// The kit handle of the video opened last (null when none); the disc-error
// handling reads it.
extern HBINK gBink;


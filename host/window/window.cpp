/*
 * Opens a desktop window through SDL2 on a thread of its own, shows the video interface's
 * displayed frame in it at the configured aspect, and turns keyboard, mouse and gamepad events
 * into the Remote sample of pad 0. The window thread owns every SDL object and writes what it
 * learns into one shared Input record under a mutex. hostWindowPump, which the pad code calls
 * back, copies that record into the pad sample. Posted test input travels as SDL events ending in
 * a numbered batch marker, and the pump waits until every posted batch is handled. Opening must
 * come before pumping or posting; without SDL2 nothing opens.
 */
#include "host/window/window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/os/os_reset.h"
#include "host/pad/wpad.h"
#include "host/settings/sc_settings.h"
#include "host/vi/vi.h"

#if HOST_HAVE_SDL2
#include <SDL.h>
#endif

// Headless when HOST_HEADLESS holds anything but "" or "0", or when there is no X11 display, no
// Wayland display and no display-free SDL driver; e.g. DISPLAY and WAYLAND_DISPLAY unset with
// SDL_VIDEODRIVER "dummy" gives false, so a window may still open.
bool hostWindowHeadless(const char* headless, const char* display, const char* waylandDisplay,
                        const char* sdlVideoDriver) {
  if (headless && headless[0] && std::strcmp(headless, "0") != 0) return true;
  const bool offScreen =
      sdlVideoDriver && (std::strcmp(sdlVideoDriver, "dummy") == 0 || std::strcmp(sdlVideoDriver, "offscreen") == 0);
  const bool hasDisplay = (display && display[0]) || (waylandDisplay && waylandDisplay[0]) || offScreen;
  return !hasDisplay;
}

// Builds without SDL2 never have a window, whatever the environment says.
bool hostWindowAvailable() {
#if HOST_HAVE_SDL2
  return !hostWindowHeadless(std::getenv("HOST_HEADLESS"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                             std::getenv("SDL_VIDEODRIVER"));
#else
  return false;
#endif
}

namespace {
// A flick's two strokes: each at least this long, the pair within this time.
constexpr int kFlickStrokePixels = 40;
// Measured from the start of the first stroke to the motion that completes the second.
constexpr uint32_t kFlickMilliseconds = 300;
}  // namespace

// A flick on one axis is a stroke of at least kFlickStrokePixels one way followed by one back, the
// second reaching its length within kFlickMilliseconds of the first stroke's start. Example: +25
// at 0 ms and +20 at 50 ms make a 45-pixel stroke; -30 at 120 ms reverses with swung true and
// swingStart 0; -15 at 200 ms brings the new stroke to 45 within 300 ms, so it reports a flick and
// resets both axes so one gesture reports once.
bool HostWindowFlick::axisMotion(Axis& axis, int d, uint32_t milliseconds) {
  // A motion of zero neither lengthens nor breaks the current stroke.
  if (d == 0) return false;
  const int direction = d > 0 ? 1 : -1;
  if (direction != axis.direction) {
    // A reversal only arms the flick when the stroke just ended was long enough; a jitter of a few
    // pixels does not.
    axis.swung = axis.direction != 0 && axis.length >= kFlickStrokePixels;
    axis.swingStart = axis.start;
    axis.direction = direction;
    axis.length = 0;
    axis.start = milliseconds;
  }
  axis.length += d > 0 ? d : -d;
  if (axis.swung && axis.length >= kFlickStrokePixels && milliseconds - axis.swingStart <= kFlickMilliseconds) {
    *this = HostWindowFlick{};
    return true;
  }
  return false;
}

// A single motion larger than kWindowJumpPixels (|dx| + |dy|), such as the pointer re-entering the
// window, clears both axes instead of counting as a stroke. The y axis is only fed when x did not
// just flick.
bool HostWindowFlick::motion(int dx, int dy, uint32_t milliseconds) {
  const long moved = std::labs(long(dx)) + std::labs(long(dy));
  if (moved > kWindowJumpPixels) {
    *this = HostWindowFlick{};
    return false;
  }
  return axisMotion(m_x, dx, milliseconds) || axisMotion(m_y, dy, milliseconds);
}

#if HOST_HAVE_SDL2

namespace {

// What the window's thread learnt from its events, read by whichever thread
// reads the Remote.
struct Input {
  uint32_t keyBits = 0;    // from the keyboard
  uint32_t mouseBits = 0;  // from the mouse buttons
  // Pressed since the last read: a press released before it is read still
  // shows for one read.
  uint32_t pressedSinceRead = 0;
  bool pointerValid = false;
  Vec2 pointer{0.0f, 0.0f};
  // Stays set until the window is reopened, so the Nunchuk is connected at most once a session.
  bool nunchuk = false;            // C or Z was used: a Nunchuk is attached
  bool nunchukConnected = false;
  uint64_t posted = 0;             // batches given by hostWindowPost*
  uint64_t handled = 0;            // of those, handled by the window's thread
  uint32_t postedHold = 0;         // the held set the posts made so far
};

// The fields above "The window thread's own" are shared and read or written under lock, apart from
// the atomics; postType is written by the window thread before it signals started, and read by
// posting threads only after that.
struct WindowState {
  std::thread thread;
  std::atomic<bool> open{false};
  std::atomic<bool> stop{false};
  uint32_t postType = 0;           // the window's own SDL event type for posts

  std::mutex lock;
  std::condition_variable changed;
  Input input;
  bool started = false, startedOk = false;
  bool motorOn[WPAD_MAX_CONTROLLERS] = {};
  // False while a motor change has not yet been sent to the gamepad.
  bool motorApplied = false;

  // The window thread's own.
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  SDL_GameController* gamepad = nullptr;
  bool gamepadSystem = false;
  int captures = 0;          // named key_001, key_002, ...
  HostWindowFlick flick;
  int mouseX = 0, mouseY = 0;   // where the last motion left the mouse
  HostVector<uint8_t> rgba;        // the picture shown, the host's memory
};

WindowState gWindow;

// User-event codes of the posts.
enum : int32_t { kPostPointer = 1, kPostPointerOff = 2, kPostBatchEnd = 3 };

// The picture's place in the window: the aspect kept, centred.
SDL_Rect pictureRect() {
  // Letterboxes or pillarboxes the picture. Example: a 1280 x 720 output at 4:3 is wider than
  // 1.33, so h = 720, w = 960, x = 160, y = 0. A zero-sized output gives a 1 x 1 rect so
  // setPointer never divides by zero.
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(gWindow.renderer, &w, &h);
  const double aspect = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 16.0 / 9.0 : 4.0 / 3.0;
  SDL_Rect r;
  if (h <= 0 || w <= 0) return SDL_Rect{0, 0, 1, 1};
  if (double(w) / double(h) > aspect) {
    r.h = h;
    r.w = int(double(h) * aspect);
  } else {
    r.w = w;
    r.h = int(double(w) / aspect);
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

// Window points per renderer pixel (the renderer may be in pixels while mouse
// events are in window points).
void pointScale(float& sx, float& sy) {
  // Example: a window 640 points wide on a 1280-pixel output gives sx = 0.5.
  int ww = 1, wh = 1, ow = 1, oh = 1;
  SDL_GetWindowSize(gWindow.window, &ww, &wh);
  SDL_GetRendererOutputSize(gWindow.renderer, &ow, &oh);
  sx = ow > 0 ? float(ww) / float(ow) : 1.0f;
  sy = oh > 0 ? float(wh) / float(oh) : 1.0f;
}

// Keys with no Remote button give 0; A and B come only from the mouse buttons.
uint32_t keyBit(SDL_Keycode key) {
  switch (key) {
    case SDLK_LEFT: return KPAD_BUTTON_LEFT;
    case SDLK_RIGHT: return KPAD_BUTTON_RIGHT;
    case SDLK_UP: return KPAD_BUTTON_UP;
    case SDLK_DOWN: return KPAD_BUTTON_DOWN;
    case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: return KPAD_BUTTON_PLUS;
    case SDLK_MINUS: case SDLK_KP_MINUS: return KPAD_BUTTON_MINUS;
    case SDLK_1: return KPAD_BUTTON_1;
    case SDLK_2: return KPAD_BUTTON_2;
    case SDLK_h: case SDLK_HOME: return KPAD_BUTTON_HOME;
    case SDLK_c: return KPAD_BUTTON_C;
    case SDLK_z: return KPAD_BUTTON_Z;
    default: return 0;
  }
}

// The key a post presses for a button (A and B are the mouse's).
SDL_Keycode buttonKey(uint32_t bit) {
  // The inverse of keyBit for posted buttons; PLUS goes out as the equals key, which keyBit maps
  // back to PLUS.
  switch (bit) {
    case KPAD_BUTTON_LEFT: return SDLK_LEFT;
    case KPAD_BUTTON_RIGHT: return SDLK_RIGHT;
    case KPAD_BUTTON_UP: return SDLK_UP;
    case KPAD_BUTTON_DOWN: return SDLK_DOWN;
    case KPAD_BUTTON_PLUS: return SDLK_EQUALS;
    case KPAD_BUTTON_MINUS: return SDLK_MINUS;
    case KPAD_BUTTON_1: return SDLK_1;
    case KPAD_BUTTON_2: return SDLK_2;
    case KPAD_BUTTON_HOME: return SDLK_h;
    case KPAD_BUTTON_C: return SDLK_c;
    case KPAD_BUTTON_Z: return SDLK_z;
    default: return SDLK_UNKNOWN;
  }
}

void setPointer(int x, int y, bool inside) {
  const SDL_Rect r = pictureRect();
  float sx = 1.0f, sy = 1.0f;
  pointScale(sx, sy);
  const float px = float(x) / sx, py = float(y) / sy;
  const float nx = (px - float(r.x)) / float(r.w) * 2.0f - 1.0f;
  const float ny = (py - float(r.y)) / float(r.h) * 2.0f - 1.0f;
  std::lock_guard<std::mutex> guard(gWindow.lock);
  Input& in = gWindow.input;
  if (inside && nx >= -1.0f && nx <= 1.0f && ny >= -1.0f && ny <= 1.0f) {
    in.pointerValid = true;
    in.pointer = {nx, ny};
  } else {
    in.pointerValid = false;
  }
}

// Keyboard and mouse hold separate bit sets that the pump ORs together. pressedSinceRead keeps a
// tap shorter than one read visible, and any use of C or Z marks a Nunchuk as attached.
void changeButton(bool keyboard, uint32_t bit, bool down) {
  std::lock_guard<std::mutex> guard(gWindow.lock);
  Input& in = gWindow.input;
  uint32_t& bits = keyboard ? in.keyBits : in.mouseBits;
  if (down) {
    bits |= bit;
    in.pressedSinceRead |= bit;
    if (bit & (KPAD_BUTTON_C | KPAD_BUTTON_Z)) in.nunchuk = true;
  } else {
    bits &= ~bit;
  }
}

// Does nothing until the video interface has a frame; the streaming texture is remade only when
// the frame size changes, and the area outside the picture rect is cleared to black.
void showPicture() {
  uint32_t w = 0, h = 0;
  hostVIReadDisplayedFrame(gWindow.rgba, w, h);
  if (w == 0 || h == 0) return;
  if (!gWindow.texture || int(w) != gWindow.textureWidth || int(h) != gWindow.textureHeight) {
    if (gWindow.texture) SDL_DestroyTexture(gWindow.texture);
    gWindow.texture = SDL_CreateTexture(gWindow.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                        int(w), int(h));
    gWindow.textureWidth = int(w);
    gWindow.textureHeight = int(h);
  }
  if (!gWindow.texture) return;
  SDL_UpdateTexture(gWindow.texture, nullptr, gWindow.rgba.data(), int(w * 4));
  SDL_SetRenderDrawColor(gWindow.renderer, 0, 0, 0, 255);
  SDL_RenderClear(gWindow.renderer);
  const SDL_Rect r = pictureRect();
  SDL_RenderCopy(gWindow.renderer, gWindow.texture, nullptr, &r);
  SDL_RenderPresent(gWindow.renderer);
}

// Any thread: the motor's line only when it changes (the game stops an idle
// motor every half second).
void motorListener(int32_t channel, bool on) {
  // Out-of-range channels are ignored; the log line is printed after the lock is released so
  // printing never holds up the window thread.
  if (channel < 0 || channel >= WPAD_MAX_CONTROLLERS) return;
  {
    std::lock_guard<std::mutex> guard(gWindow.lock);
    if (gWindow.motorOn[channel] == on) return;
    gWindow.motorOn[channel] = on;
    gWindow.motorApplied = false;
  }
  std::fprintf(stderr, "pad: rumble %s (channel %d)\n", on ? "on" : "off", int(channel));
}

// Runs on the window thread, which owns the gamepad; only channel 0 drives it, with both motors at
// 0xC000 for up to 10,000 ms while on, and 0 to stop.
void applyMotor() {
  bool on;
  {
    std::lock_guard<std::mutex> guard(gWindow.lock);
    if (gWindow.motorApplied) return;
    gWindow.motorApplied = true;
    on = gWindow.motorOn[0];
  }
  if (gWindow.gamepad) SDL_GameControllerRumble(gWindow.gamepad, on ? 0xC000 : 0, on ? 0xC000 : 0, on ? 10000 : 0);
}

// Installed as the pad's pump so each pad read refreshes pad 0 from the window's input.
void padPump() { hostWindowPump(); }

// The counter advances even when no capture is written, so names can skip numbers.
void captureByKey() {
  char name[32];
  std::snprintf(name, sizeof name, "key_%03d", ++gWindow.captures);
  if (hostVICapture(name)) std::fprintf(stderr, "capture: %s.png\n", name);
  else std::fprintf(stderr, "capture: nothing written (no capture directory: --capture DIR)\n");
}

// A float's 32 bits ride in a user event's pointer field; bitsOf and floatOf are exact inverses
// because only the low 32 bits are used.
float floatOf(void* bits) {
  const uint32_t u = uint32_t(reinterpret_cast<uintptr_t>(bits));
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
void* bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return reinterpret_cast<void*>(uintptr_t(u));
}

// Declared ahead because a posted pointer is turned into a mouse motion and fed back through it.
void handleEvent(const SDL_Event& e);

// A posted pointer, as the mouse motion a hand would make to put it there.
void postedPointer(const SDL_UserEvent& u) {
  if (u.code == kPostPointerOff) {
    setPointer(0, 0, false);
    return;
  }
  const SDL_Rect r = pictureRect();
  float sx = 1.0f, sy = 1.0f;
  pointScale(sx, sy);
  const float x = floatOf(u.data1), y = floatOf(u.data2);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.timestamp = u.timestamp;
  motion.motion.windowID = SDL_GetWindowID(gWindow.window);
  motion.motion.x = int((float(r.x) + (x + 1.0f) * 0.5f * float(r.w)) * sx + 0.5f);
  motion.motion.y = int((float(r.y) + (y + 1.0f) * 0.5f * float(r.h)) * sy + 0.5f);
  motion.motion.xrel = motion.motion.x - gWindow.mouseX;
  motion.motion.yrel = motion.motion.y - gWindow.mouseY;
  handleEvent(motion);
}

// SDL delivers events in the order pushed, so when a batch marker arrives every event pushed
// before it has been handled; recording its number wakes a waiting pump.
void handleEvent(const SDL_Event& e) {
  if (gWindow.postType && e.type == gWindow.postType) {
    if (e.user.code == kPostBatchEnd) {
      std::lock_guard<std::mutex> guard(gWindow.lock);
      gWindow.input.handled = uint64_t(reinterpret_cast<uintptr_t>(e.user.data1));
      gWindow.changed.notify_all();
    } else {
      postedPointer(e.user);
    }
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      hostPressPowerButton();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) hostPressPowerButton();
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) setPointer(0, 0, false);
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) showPicture();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      const SDL_Keycode key = e.key.keysym.sym;
      // Reset follows the key up and down, repeats included; power, shake and capture act only on
      // a first press.
      if (key == SDLK_r) hostSetResetButton(down);
      else if (key == SDLK_p && down && !e.key.repeat) hostPressPowerButton();
      else if (key == SDLK_SPACE && down && !e.key.repeat) hostPadShake(0);
      else if ((key == SDLK_s || key == SDLK_F12) && down && !e.key.repeat) captureByKey();
      else if (const uint32_t bit = keyBit(key)) changeButton(true, bit, down);
      break;
    }
    case SDL_MOUSEMOTION:
      gWindow.mouseX = e.motion.x;
      gWindow.mouseY = e.motion.y;
      setPointer(e.motion.x, e.motion.y, true);
      // A flick with the mouse counts as shaking the Remote.
      if (gWindow.flick.motion(e.motion.xrel, e.motion.yrel, e.motion.timestamp)) hostPadShake(0);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const uint32_t bit = e.button.button == SDL_BUTTON_LEFT    ? uint32_t(KPAD_BUTTON_A)
                           : e.button.button == SDL_BUTTON_RIGHT ? uint32_t(KPAD_BUTTON_B)
                                                                 : 0u;
      if (bit) changeButton(false, bit, e.type == SDL_MOUSEBUTTONDOWN);
      break;
    }
    default:
      break;
  }
}

// Accepts a partly opened window, as openOnThread calls it after a failed create.
void closeOnThread() {
  if (gWindow.gamepad) SDL_GameControllerClose(gWindow.gamepad);
  if (gWindow.texture) SDL_DestroyTexture(gWindow.texture);
  if (gWindow.renderer) SDL_DestroyRenderer(gWindow.renderer);
  if (gWindow.window) SDL_DestroyWindow(gWindow.window);
  gWindow.gamepad = nullptr;
  gWindow.texture = nullptr;
  gWindow.renderer = nullptr;
  gWindow.window = nullptr;
  gWindow.textureWidth = gWindow.textureHeight = 0;
  // Only what the window started: the audio kit may use SDL too.
  if (gWindow.gamepadSystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  gWindow.gamepadSystem = false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// The window starts at 854 or 640 by 480 points times scale, by the aspect setting, with a
// software renderer; posts are disabled (postType 0) when SDL has no event type left to give, and
// the first game controller found becomes the gamepad.
bool openOnThread(const char* title, int scale) {
  // SIGINT and SIGTERM are the program's (platform/program_entry.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "window: no display (%s); running headless\n", SDL_GetError());
    return false;
  }
  const bool wide = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
  const int width = (wide ? 854 : 640) * scale, height = 480 * scale;
  gWindow.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    SDL_WINDOW_RESIZABLE);
  if (gWindow.window) gWindow.renderer = SDL_CreateRenderer(gWindow.window, -1, SDL_RENDERER_SOFTWARE);
  if (!gWindow.window || !gWindow.renderer) {
    std::fprintf(stderr, "window: cannot open (%s); running headless\n", SDL_GetError());
    closeOnThread();
    return false;
  }
  const uint32_t type = SDL_RegisterEvents(1);
  gWindow.postType = type == uint32_t(-1) ? 0 : type;
  gWindow.gamepadSystem = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (gWindow.gamepadSystem)
    for (int i = 0; i < SDL_NumJoysticks() && !gWindow.gamepad; ++i)
      if (SDL_IsGameController(i)) gWindow.gamepad = SDL_GameControllerOpen(i);
  showPicture();
  return true;
}

// The window's thread: opens it, then reads its events as they come and
// shows each new picture until asked to stop.
void windowThread(std::string title, int scale) {
  const bool ok = openOnThread(title.c_str(), scale);
  {
    std::lock_guard<std::mutex> guard(gWindow.lock);
    gWindow.started = true;
    gWindow.startedOk = ok;
    gWindow.changed.notify_all();
  }
  if (!ok) {
    SDL_TLSCleanup();
    return;
  }
  uint32_t shownRetrace = VIGetRetraceCount();
  while (!gWindow.stop.load()) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 8)) {
      handleEvent(e);
      while (SDL_PollEvent(&e)) handleEvent(e);
    }
    applyMotor();
    const uint32_t retrace = VIGetRetraceCount();
    if (retrace != shownRetrace) {
      shownRetrace = retrace;
      showPicture();
    }
  }
  closeOnThread();
  // SDL keeps per-thread data (its error text) for threads it did not make.
  SDL_TLSCleanup();
}

// SDL_PushEvent may be called from any thread, so posts come from the game's thread into the
// window's queue.
void pushPostEvent(int32_t code, void* data1, void* data2) {
  SDL_Event e{};
  e.type = gWindow.postType;
  e.user.code = code;
  e.user.data1 = data1;
  e.user.data2 = data2;
  SDL_PushEvent(&e);
}

// Ends a batch of posts: the next pump waits until the window has handled it.
void endPostBatch() {
  uint64_t batch;
  {
    std::lock_guard<std::mutex> guard(gWindow.lock);
    batch = ++gWindow.input.posted;
  }
  pushPostEvent(kPostBatchEnd, reinterpret_cast<void*>(uintptr_t(batch)), nullptr);
}

void pushKey(SDL_Keycode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(gWindow.window);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
}

void pushMouseButton(uint8_t button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  SDL_PushEvent(&e);
}

}  // namespace

// Repeated opens are ignored while open. motorApplied starts true so nothing is sent to the
// gamepad until the game changes the motor. The caller blocks until the thread reports; on failure
// the thread has already ended and is joined. The pad hooks are installed only after success, with
// a core Remote connected on channel 0.
bool hostWindowOpen(const char* title, int scale) {
  if (gWindow.open.load()) return true;
  if (!hostWindowAvailable()) return false;
  if (scale < 1) scale = 1;
  {
    std::lock_guard<std::mutex> guard(gWindow.lock);
    gWindow.input = Input{};
    gWindow.started = gWindow.startedOk = false;
    for (bool& on : gWindow.motorOn) on = false;
    gWindow.motorApplied = true;
  }
  gWindow.stop = false;
  gWindow.thread = std::thread(windowThread, std::string(title ? title : ""), scale);
  bool ok;
  {
    std::unique_lock<std::mutex> guard(gWindow.lock);
    gWindow.changed.wait(guard, [] { return gWindow.started; });
    ok = gWindow.startedOk;
  }
  if (!ok) {
    gWindow.thread.join();
    return false;
  }
  gWindow.open = true;
  hostPadConnect(0, WPAD_DEV_CORE);
  hostPadSetMotorListener(&motorListener);
  hostPadSetPump(&padPump);
  return true;
}

bool hostWindowIsOpen() { return gWindow.open.load(); }

// Waits up to 2 s for posted batches, then takes a copy of the input and clears pressedSinceRead
// so each tap shows once. Fields the window does not own, such as motion data, are kept from the
// current sample; dist is fixed at 1.5 whenever the pointer is valid.
void hostWindowPump() {
  if (!gWindow.open.load()) return;
  Input in;
  bool connectNunchuk = false;
  {
    std::unique_lock<std::mutex> guard(gWindow.lock);
    // What was posted before this read is handled before it is read; a window
    // that stopped answering does not hold the game.
    gWindow.changed.wait_for(guard, std::chrono::seconds(2),
                             [] { return gWindow.input.handled >= gWindow.input.posted; });
    in = gWindow.input;
    gWindow.input.pressedSinceRead = 0;
    if (in.nunchuk && !in.nunchukConnected) connectNunchuk = gWindow.input.nunchukConnected = true;
  }
  KPADStatus s = hostPadGetSample(0);
  s.hold = in.keyBits | in.mouseBits | in.pressedSinceRead;
  s.dpd_valid_fg = in.pointerValid ? 1 : 0;
  if (in.pointerValid) {
    s.pos = in.pointer;
    s.dist = 1.5f;
  }
  hostPadSetSample(0, s);
  if (connectNunchuk) hostPadConnect(0, WPAD_DEV_FREESTYLE);
}

void hostWindowPostPointer(float x, float y, bool off) {
  if (!gWindow.open.load() || !gWindow.postType) return;
  // Coordinates outside -1..1 are posted as the pointer leaving the picture.
  const bool outside = off || !(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f);
  pushPostEvent(outside ? kPostPointerOff : kPostPointer, bitsOf(x), bitsOf(y));
  endPostBatch();
}

// Only buttons whose state differs from the previous post are pushed, for bits 1 up to
// KPAD_BUTTON_HOME; the bit != 0 test stops the shift from wrapping.
void hostWindowPostButtons(uint32_t held) {
  if (!gWindow.open.load() || !gWindow.postType) return;
  uint32_t before;
  {
    std::lock_guard<std::mutex> guard(gWindow.lock);
    before = gWindow.input.postedHold;
    gWindow.input.postedHold = held;
  }
  for (uint32_t bit = 1; bit != 0 && bit <= KPAD_BUTTON_HOME; bit <<= 1) {
    if (((before ^ held) & bit) == 0) continue;
    const bool down = (held & bit) != 0;
    if (bit == KPAD_BUTTON_A) pushMouseButton(SDL_BUTTON_LEFT, down);
    else if (bit == KPAD_BUTTON_B) pushMouseButton(SDL_BUTTON_RIGHT, down);
    else if (const SDL_Keycode key = buttonKey(bit); key != SDLK_UNKNOWN) pushKey(key, down);
  }
  endPostBatch();
}

// A press and release of space, which handleEvent turns into a shake of pad 0.
void hostWindowPostShake() {
  if (!gWindow.open.load() || !gWindow.postType) return;
  pushKey(SDLK_SPACE, true);
  pushKey(SDLK_SPACE, false);
  endPostBatch();
}

void hostWindowPostPower() {
  if (!gWindow.open.load() || !gWindow.postType) return;
  pushKey(SDLK_p, true);
  pushKey(SDLK_p, false);
  endPostBatch();
}

// exchange makes a second close do nothing. The pad hooks go first so the pad code stops calling
// into the window before its thread is joined; per-window state is then reset for the next open.
void hostWindowClose() {
  if (!gWindow.open.exchange(false)) return;
  hostPadSetPump(nullptr);
  hostPadSetMotorListener(nullptr);
  gWindow.stop = true;
  if (gWindow.thread.joinable()) gWindow.thread.join();
  std::lock_guard<std::mutex> guard(gWindow.lock);
  gWindow.postType = 0;
  gWindow.captures = 0;
  gWindow.flick = HostWindowFlick{};
  gWindow.mouseX = gWindow.mouseY = 0;
}

#else  // no SDL2 in this build: always headless

// Every call is a no-op, and open always reports failure.
bool hostWindowOpen(const char*, int) { return false; }
bool hostWindowIsOpen() { return false; }
void hostWindowPump() {}
void hostWindowClose() {}
void hostWindowPostPointer(float, float, bool) {}
void hostWindowPostButtons(uint32_t) {}
void hostWindowPostShake() {}
void hostWindowPostPower() {}

#endif

#include "host/window/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/os/os_reset.h"
#include "host/pad/wpad.h"
#include "host/settings/sc_settings.h"
#include "host/vi/vi.h"

#if HOST_HAVE_SDL2
#include <SDL.h>
#endif

bool hostWindowHeadless(const char* headless, const char* display, const char* waylandDisplay) {
  if (headless && headless[0] && std::strcmp(headless, "0") != 0) return true;
  const bool hasDisplay = (display && display[0]) || (waylandDisplay && waylandDisplay[0]);
  return !hasDisplay;
}

bool hostWindowAvailable() {
#if HOST_HAVE_SDL2
  return !hostWindowHeadless(std::getenv("HOST_HEADLESS"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
#else
  return false;
#endif
}

#if HOST_HAVE_SDL2

namespace {

struct WindowState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  SDL_GameController* gamepad = nullptr;
  std::thread::id owner;
  uint32_t keyBits = 0;    // from the keyboard
  uint32_t mouseBits = 0;  // from the mouse buttons
  // A button pressed and released between two reads still shows for one read:
  // its release waits for the next pump.
  uint32_t pressedThisPump = 0;
  uint32_t deferredRelease = 0;
  int captures = 0;          // named key_001, key_002, ...
  bool nunchuk = false;
  std::vector<uint8_t> rgba;
};

WindowState gWindow;

// The picture's place in the window: the aspect kept, centred.
SDL_Rect pictureRect() {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(gWindow.renderer, &w, &h);
  const double aspect = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 16.0 / 9.0 : 4.0 / 3.0;
  SDL_Rect r;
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

void setPointer(int x, int y, bool inside) {
  KPADStatus s = hostPadGetSample(0);
  const SDL_Rect r = pictureRect();
  // The renderer may be in pixels while mouse events are in window points.
  int ww = 1, wh = 1, ow = 1, oh = 1;
  SDL_GetWindowSize(gWindow.window, &ww, &wh);
  SDL_GetRendererOutputSize(gWindow.renderer, &ow, &oh);
  const float px = float(x) * float(ow) / float(ww), py = float(y) * float(oh) / float(wh);
  const float nx = (px - float(r.x)) / float(r.w) * 2.0f - 1.0f;
  const float ny = (py - float(r.y)) / float(r.h) * 2.0f - 1.0f;
  if (inside && nx >= -1.0f && nx <= 1.0f && ny >= -1.0f && ny <= 1.0f) {
    s.dpd_valid_fg = 1;
    s.pos = {nx, ny};
    s.dist = 1.5f;
  } else {
    s.dpd_valid_fg = 0;
  }
  hostPadSetSample(0, s);
}

// Sets or clears `bit` in `bits`, holding a release back while the press has
// not been read yet.
void changeButton(uint32_t& bits, uint32_t bit, bool down) {
  if (down) {
    bits |= bit;
    gWindow.pressedThisPump |= bit;
  } else if (gWindow.pressedThisPump & bit) {
    gWindow.deferredRelease |= bit;
  } else {
    bits &= ~bit;
  }
}

void updateButtons() {
  KPADStatus s = hostPadGetSample(0);
  s.hold = gWindow.keyBits | gWindow.mouseBits;
  hostPadSetSample(0, s);
  const bool wantNunchuk = (s.hold & (KPAD_BUTTON_C | KPAD_BUTTON_Z)) != 0;
  if (wantNunchuk && !gWindow.nunchuk) {
    gWindow.nunchuk = true;
    hostPadConnect(0, WPAD_DEV_FREESTYLE);
  }
}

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

void motorListener(int32_t channel, bool on) {
  std::fprintf(stderr, "pad: rumble %s (channel %d)\n", on ? "on" : "off", int(channel));
  if (gWindow.gamepad && std::this_thread::get_id() == gWindow.owner)
    SDL_GameControllerRumble(gWindow.gamepad, on ? 0xC000 : 0, on ? 0xC000 : 0, on ? 10000 : 0);
}

void padPump() { hostWindowPump(); }

void captureByKey() {
  char name[32];
  std::snprintf(name, sizeof name, "key_%03d", ++gWindow.captures);
  if (hostVICapture(name)) std::fprintf(stderr, "capture: %s.png\n", name);
  else std::fprintf(stderr, "capture: nothing written (no capture directory: --capture DIR)\n");
}

}  // namespace

bool hostWindowOpen(const char* title, int scale) {
  if (gWindow.window) return true;
  if (!hostWindowAvailable()) return false;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "window: no display (%s); running headless\n", SDL_GetError());
    return false;
  }
  if (scale < 1) scale = 1;
  const bool wide = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
  const int width = (wide ? 854 : 640) * scale, height = 480 * scale;
  gWindow.window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    SDL_WINDOW_RESIZABLE);
  if (gWindow.window) gWindow.renderer = SDL_CreateRenderer(gWindow.window, -1, SDL_RENDERER_SOFTWARE);
  if (!gWindow.window || !gWindow.renderer) {
    std::fprintf(stderr, "window: cannot open (%s); running headless\n", SDL_GetError());
    hostWindowClose();
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
    for (int i = 0; i < SDL_NumJoysticks() && !gWindow.gamepad; ++i)
      if (SDL_IsGameController(i)) gWindow.gamepad = SDL_GameControllerOpen(i);
  gWindow.owner = std::this_thread::get_id();
  hostPadConnect(0, WPAD_DEV_CORE);
  hostPadSetMotorListener(&motorListener);
  hostPadSetPump(&padPump);
  showPicture();
  return true;
}

bool hostWindowIsOpen() { return gWindow.window != nullptr; }

void hostWindowPump() {
  if (!gWindow.window || std::this_thread::get_id() != gWindow.owner) return;
  if (gWindow.deferredRelease) {
    gWindow.keyBits &= ~gWindow.deferredRelease;
    gWindow.mouseBits &= ~gWindow.deferredRelease;
    gWindow.deferredRelease = 0;
    updateButtons();
  }
  gWindow.pressedThisPump = 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        hostPressPowerButton();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) hostPressPowerButton();
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) setPointer(0, 0, false);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        const SDL_Keycode key = e.key.keysym.sym;
        if (key == SDLK_r) hostSetResetButton(down);
        else if (key == SDLK_p && down && !e.key.repeat) hostPressPowerButton();
        else if (key == SDLK_SPACE && down && !e.key.repeat) hostPadShake(0);
        else if ((key == SDLK_s || key == SDLK_F12) && down && !e.key.repeat) captureByKey();
        else if (const uint32_t bit = keyBit(key)) {
          changeButton(gWindow.keyBits, bit, down);
          updateButtons();
        }
        break;
      }
      case SDL_MOUSEMOTION:
        setPointer(e.motion.x, e.motion.y, true);
        if (std::abs(e.motion.xrel) + std::abs(e.motion.yrel) > 120) hostPadShake(0);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const uint32_t bit = e.button.button == SDL_BUTTON_LEFT    ? uint32_t(KPAD_BUTTON_A)
                             : e.button.button == SDL_BUTTON_RIGHT ? uint32_t(KPAD_BUTTON_B)
                                                                   : 0u;
        if (bit) {
          changeButton(gWindow.mouseBits, bit, e.type == SDL_MOUSEBUTTONDOWN);
          updateButtons();
        }
        break;
      }
      default:
        break;
    }
  }
  showPicture();
}

void hostWindowClose() {
  if (gWindow.window && gWindow.owner == std::this_thread::get_id()) {
    hostPadSetPump(nullptr);
    hostPadSetMotorListener(nullptr);
  }
  if (gWindow.gamepad) SDL_GameControllerClose(gWindow.gamepad);
  if (gWindow.texture) SDL_DestroyTexture(gWindow.texture);
  if (gWindow.renderer) SDL_DestroyRenderer(gWindow.renderer);
  if (gWindow.window) SDL_DestroyWindow(gWindow.window);
  gWindow = WindowState{};
  SDL_Quit();
}

#else  // no SDL2 in this build: always headless

bool hostWindowOpen(const char*, int) { return false; }
bool hostWindowIsOpen() { return false; }
void hostWindowPump() {}
void hostWindowClose() {}

#endif

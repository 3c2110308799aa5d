// Controller and pointer input into movie views: the platform's controller
// state becomes the kit's key events (analog stick as D-pad, auto-repeat,
// consumed buttons), and the Remote pointer becomes mouse events in every
// view that asked for it.
#include <cstring>

#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"

namespace {

// Seconds before the first auto-repeat of a held key.
constexpr float kFirstRepeat = 0.5f;
// Seconds between later repeats.
constexpr float kNextRepeat = 0.1f;

// -1, 0 or +1 with hysteresis: inside +-0.3 none, beyond +-0.7 full, and in
// between the direction held before.
int stickDirection(float value, int previous) {
  // The previous direction fills the band between the limits: with previous 1, a value of 0.5
  // stays 1; with previous 0, it stays 0; a value of 0.8 gives 1 either way.
  if (value > -0.3f && value < 0.3f) return 0;
  if (value > 0.7f) return 1;
  if (value < -0.7f) return -1;
  return previous;
}

}  // namespace

CScaleformGFx::SScaleformController::SScaleformController()
    : analogAsDPad(true), movieView(nullptr), stickX(0), stickY(0), repeatTimer(0.0f) {}

// Gives up the view reference, if there is one.
CScaleformGFx::SScaleformController::~SScaleformController() { setView(nullptr); }

void CScaleformGFx::SScaleformController::setView(GFxMovieView* view) {
  // AddRef comes before Release, so setting the view it already holds never drops that view's
  // count to zero in between.
  if (view) view->AddRef();
  if (movieView) movieView->Release();
  movieView = view;
}

// setKeyMapping updates an existing mapping instead of adding one, so each button has at most one
// mapping here.
CScaleformGFx::SKeyMapping* CScaleformGFx::SScaleformController::firstMapping(int button) {
  for (int i = 0; i < keyMappings.n(); ++i)
    if (keyMappings[i].button == button) return &keyMappings[i];
  return nullptr;
}

void CScaleformGFx::SScaleformController::sendKey(GFxEvent::EventType type, SKeyMapping* mapping) {
  if (!mapping || !movieView) return;
  movieView->HandleEvent(GFxKeyEvent(type, mapping->key, 0, 0, 0, 0));
  // A null mapping or missing view sends nothing and leaves down as it was.
  mapping->down = type == GFxEvent::KeyDown;
}

void CScaleformGFx::SScaleformController::clear() {
  stickX = stickY = 0;
  repeatTimer = 0.0f;
  if (!movieView) return;
  for (int i = 0; i < keyMappings.n(); ++i)
    if (keyMappings[i].down) sendKey(GFxEvent::KeyUp, &keyMappings[i]);
}

void CScaleformGFx::SScaleformController::handleInput(SController& c, float seconds) {
  if (!allowInputFlag || !movieView || keyMappings.n() == 0) return;
  if (c.type == kControllerNone || c.type == kControllerKeyboard) return;

  // With analogAsDPad off the stored directions stand, so only the D-pad latches can change them.
  int x = stickX, y = stickY;
  if (analogAsDPad) {
    x = stickDirection(c.axes[0], stickX);
    y = stickDirection(c.axes[1], stickY);
  }
  // A nonzero D-pad latch overrides the stick on that axis.
  if (c.dpadXLatch != 0) x = c.dpadXLatch;
  if (c.dpadYLatch != 0) y = c.dpadYLatch;

  // Each axis: the old direction's key goes up before the new one's goes down.
  struct Axis {
    int& stored;
    int now;
    int negativeButton, positiveButton;
  } axes[2] = {{stickX, x, 9, 10}, {stickY, y, 11, 12}};
  for (Axis& a : axes) {
    if (a.now == a.stored) continue;
    if (a.stored == -1) sendKey(GFxEvent::KeyUp, firstMapping(a.negativeButton));
    if (a.stored == 1) sendKey(GFxEvent::KeyUp, firstMapping(a.positiveButton));
    if (a.now == -1) sendKey(GFxEvent::KeyDown, firstMapping(a.negativeButton));
    if (a.now == 1) sendKey(GFxEvent::KeyDown, firstMapping(a.positiveButton));
    a.stored = a.now;
    // Moving the stick right from rest sends key-up for nothing, key-down for button 10 and sets
    // the timer to 0.5; returning to rest sends key-up for 10 and leaves the timer alone.
    if (a.now != 0) repeatTimer = kFirstRepeat;
  }

  // The timer runs down every frame and goes negative when nothing restarts it.
  repeatTimer -= seconds;

  for (int i = 0; i < keyMappings.n(); ++i) {
    SKeyMapping& m = keyMappings[i];
    const bool now = c.buttons[m.button] != 0;
    const bool before = c.previousButtons[m.button] != 0;
    // A key event goes out only when the button changed this frame and the mapping's down flag
    // disagrees with its new state.
    if (m.down != now && now != before) {
      SKeyMapping* first = firstMapping(m.button);
      sendKey(now ? GFxEvent::KeyDown : GFxEvent::KeyUp, first);
      repeatTimer = kFirstRepeat;
      // Only a press clears the latch, and only for consuming mappings.
      if (m.consume && now) c.buttonLatch[m.button] = 0;
    } else if (m.down && repeatTimer <= 0.0f && m.repeat) {
      sendKey(GFxEvent::KeyUp, &m);
      sendKey(GFxEvent::KeyDown, &m);
      repeatTimer = kNextRepeat;
    }
  }
}

void CScaleformGFx::setControllerInputView(GFxMovieView* view, int controller) {
  // Indices out of range are ignored without a message.
  if (controller < 0 || controller > 7) return;
  m_aControllers[controller].setView(view);
}

void CScaleformGFx::setKeyMapping(int button, GFxKey::Code key, int controller, bool consume, bool repeat) {
  if (controller < 0 || controller > 7 || button < 0 || button > 47) return;
  SScaleformController& c = m_aControllers[controller];
  SKeyMapping* m = c.firstMapping(button);
  // A new mapping is appended only when the button has none yet; otherwise the existing one is
  // overwritten.
  if (!m) {
    m = &c.keyMappings.add();
    m->button = button;
  }
  m->key = key;
  m->consume = consume;
  m->repeat = repeat;
  m->down = false;
}

void CScaleformGFx::setMapAnalogToDPad(bool on, int controller) {
  if (controller < 0 || controller > 7) return;
  m_aControllers[controller].analogAsDPad = on;
}

void CScaleformGFx::clearControllerInput(int controller) {
  if (controller < 0 || controller > 7) return;
  m_aControllers[controller].clear();
}

void CScaleformGFx::removeFromInput(GFxMovieView* view) {
  if (!view) return;
  for (SScaleformController& c : m_aControllers)
    if (c.movieView == view) c.setView(nullptr);
  removeWiiPointer(view);
}

void CScaleformGFx::addWiiPointer(GFxMovieView* view) {
  if (!view) return;
  for (int i = 0; i < m_aPointerViews.n(); ++i)
    if (m_aPointerViews[i] == view) return;
  // A view already in the list is not added again.
  m_aPointerViews.add() = view;
}

void CScaleformGFx::removeWiiPointer(GFxMovieView* view) {
  for (int i = 0; i < m_aPointerViews.n(); ++i) {
    if (m_aPointerViews[i] != view) continue;
    // Shifting keeps the order of the remaining views.
    for (int j = i + 1; j < m_aPointerViews.n(); ++j) m_aPointerViews[j - 1] = m_aPointerViews[j];
    m_aPointerViews.n(m_aPointerViews.n() - 1);
    return;
  }
}

void CScaleformGFx::handleAllControllerInput(float seconds) {
  if (!allowInputFlag) return;
  // Port n reads gController[n], for the eight ports 0 to 7.
  for (int port = 0; port < 8; ++port) m_aControllers[port].handleInput(gController[port], seconds);
}

void CScaleformGFx::sendMouse(GFxEvent::EventType type, float x, float y) {
  for (int i = 0; i < m_aPointerViews.n(); ++i) {
    GViewport viewport;
    m_aPointerViews[i]->GetViewport(&viewport);
    // Coordinates are made relative to each view's viewport: a pointer at (320, 240) with Left 64
    // and Top 32 gives (256, 208).
    m_aPointerViews[i]->HandleEvent(GFxMouseEvent(type, 0, x - float(viewport.Left), y - float(viewport.Top), 0.0f, 0));
  }
}

void CScaleformGFx::updateWiiPointerPosition(float x, float y) { sendMouse(GFxEvent::MouseMove, x, y); }

void CScaleformGFx::placeWiiPointer(float x, float y) { sendMouse(GFxEvent::MousePlace, x, y); }

void CScaleformGFx::handleMousePress(float x, float y, bool pressed) {
  sendMouse(pressed ? GFxEvent::MouseDown : GFxEvent::MouseUp, x, y);
}

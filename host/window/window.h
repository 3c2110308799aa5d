#pragma once
// The host's window: shows the picture the video stand-in has on screen
// (host/vi/vi.h), scaled into the window at 4:3 or 16:9 (the console's
// aspect-ratio setting), and is the live source of the Remote stand-in
// (host/pad/wpad.h) on channel 0:
//   mouse              the pointer (leaving the picture: pointer lost)
//   left / right button  A / B
//   arrow keys         the D-pad          + or = / -    plus / minus
//   1 / 2              the 1 and 2 buttons   H or Home     HOME
//   C / Z              the Nunchuk's C and Z (a Nunchuk is attached)
//   space, or a quick flick of the mouse back and forth    a shake
//                      (a jump of the mouse pointer is never one)
//   R (held)           the console's reset button
//   P, or closing the window                the power button
//   S or F12           the picture saved as key_NNN.png into the capture
//                      directory (hostVISetCaptureDir)
// The Remote's motor shows as a line on stderr when it changes ("pad: rumble
// on/off").
//
// Headless: no window opens when HOST_HEADLESS is set to anything but "" or
// "0", when no display exists (neither DISPLAY nor WAYLAND_DISPLAY is set, and
// SDL_VIDEODRIVER names no off-screen driver), when the build has no SDL2 or
// when SDL cannot start; the program then runs without one. With
// SDL_VIDEODRIVER=dummy (or offscreen) the window exists without a screen:
// its events come only from hostWindowPost* and the window system's queue.
//
// Drawing is done in software (one picture a frame), which works on every
// display, virtual ones included.
//
// The window runs on a thread of its own, which reads the window system's
// events as they come (and shows each new picture), whichever thread of the
// program waits: power, reset, closing, a shake and captures take effect at
// once; buttons and the pointer reach the Remote's sample at the next
// KPADRead, on any thread. A button pressed and released between two reads
// still shows as held for one read.

#include <cstdint>

// Whether a window may be opened here (the headless rules above).
bool hostWindowAvailable();
// Opens the window (width 640 x scale, height to suit the aspect) and makes
// it the Remote's live source with a Remote on channel 0. False, and nothing
// changes, when headless.
bool hostWindowOpen(const char* title, int scale);
bool hostWindowIsOpen();
// Puts the window's input into the Remote's sample (the Remote stand-in runs
// this at every KPADRead while the window is the source); first waits, for a
// bounded while, until the window's thread has handled what hostWindowPost*
// gave it. Nothing when no window is open.
void hostWindowPump();
void hostWindowClose();

// What a hand would do, given to the window as the window system's events
// (mouse motion, mouse buttons, keys), which its thread then handles like any
// other; for scripted play through the window. Nothing when no window is open.
// The pointer moves to (x, y), -1..1 across the picture, y down; outside it
// (or `off`) the mouse leaves the window.
void hostWindowPostPointer(float x, float y, bool off);
// The Remote's buttons (KPAD_BUTTON_*) made the held set: the mouse buttons
// (A, B) and keys pressed or released to match.
void hostWindowPostButtons(uint32_t held);
void hostWindowPostShake();   // the space key
void hostWindowPostPower();   // the P key

// The headless decision for given environment values (null: not set).
bool hostWindowHeadless(const char* headless, const char* display, const char* waylandDisplay,
                        const char* sdlVideoDriver = nullptr);

// The mouse's shake rule: a quick flick back and forth, told from motion
// events by their moves (window pixels) and times (milliseconds). A single
// move of more than kWindowJumpPixels (|dx| + |dy|) is a jump of the pointer,
// not a hand's swing: it is never part of a flick.
inline constexpr int kWindowJumpPixels = 120;
class HostWindowFlick {
public:
  // True when this motion completes a flick (once; the next flick starts anew).
  bool motion(int dx, int dy, uint32_t milliseconds);

private:
  struct Axis {
    int direction = 0;       // -1, 0, +1: the stroke under way
    int length = 0;          // pixels of the stroke under way
    uint32_t start = 0;      // when it began
    bool swung = false;      // a long stroke came just before it
    uint32_t swingStart = 0; // when that one began
  };
  bool axisMotion(Axis& axis, int d, uint32_t milliseconds);
  Axis m_x, m_y;
};

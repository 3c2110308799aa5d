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
//   space, or a quick flick of the mouse    a shake
//   R (held)           the console's reset button
//   P, or closing the window                the power button
//   S or F12           the picture saved as key_NNN.png into the capture
//                      directory (hostVISetCaptureDir)
// The Remote's motor shows as a line on stderr ("pad: rumble on/off").
//
// Headless: no window opens when HOST_HEADLESS is set to anything but "" or
// "0", when neither DISPLAY nor WAYLAND_DISPLAY is set, when the build has no
// SDL2 or when SDL cannot start; the program then runs without one. Tests
// never open a window.
//
// Drawing is done in software (one 640 x 480 picture a frame), which works on
// every display, virtual ones included.
//
// The window belongs to the thread that opened it; it is pumped (events and
// the picture) at every KPADRead made on that thread.

// Whether a window may be opened here (the headless rules above).
bool hostWindowAvailable();
// Opens the window (width 640 x scale, height to suit the aspect) and makes
// it the Remote's live source with a Remote on channel 0. False, and nothing
// changes, when headless.
bool hostWindowOpen(const char* title, int scale);
bool hostWindowIsOpen();
// Handles pending events and shows the current picture; nothing when no
// window is open or on another thread than the one that opened it.
void hostWindowPump();
void hostWindowClose();

// The headless decision for given environment values (null: not set).
bool hostWindowHeadless(const char* headless, const char* display, const char* waylandDisplay);

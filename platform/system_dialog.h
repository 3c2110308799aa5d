#pragma once
// The modal system dialog drawn with the console's system font: a wrapped
// message and up to three options, chosen with the controller. It runs its
// own loop of frames on the calling thread (clear, draw, present) until the
// confirm button (28, the A button) is pressed.
//
// Layout on the 640 x 480 logical screen: the message wrapped to 0.844 x
// PIXX, its n lines centred on PIXX / 2 from y = (PIXY - h x (n + 4)) / 2
// (h = leading x font scale), one empty line, then the options, the selected
// one in 0xFFFFD700 and the others in 0xFFAAAAAA; the "{A} Enter" prompt
// left-aligned at (0.08 x PIXX, 0.9 x PIXY - h).

// Shows `message` with the options (null for fewer than three) for the
// controller `port` (negative: any port), starting at option
// `initialSelection`; returns the index of the chosen option (0 for the
// first). Before the graphics device is up (setupScreen) it returns
// `initialSelection` at once. An empty message is fatal: "Empty message passed to wiiRunDialog".
int wiiRunDialog(const char* message, const char* option1, const char* option2, const char* option3, int port,
                 int initialSelection);

// Called once a frame: the HOME-button handling (no force, no callbacks),
// which also polls the controllers. Tests put their own frame script here.
void dialogHandleHomeButton();
extern void (*gDialogHandleHomeButton)();

// Called after each frame is drawn, before it is presented (null: nothing);
// frame counts from 0. For observing the dialog.
extern void (*gDialogFrameDrawnHook)(int frame);

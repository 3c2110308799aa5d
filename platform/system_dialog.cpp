#include "platform/system_dialog.h"

#include <cstdio>
#include <new>

#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/message_table.h"
#include "core/str_list.h"
#include "platform/controls.h"
#include "platform/home_menu.h"
#include "platform/remote_input.h"
#include "platform/render_device.h"
#include "platform/render_state_ops.h"
#include "platform/system_font.h"

void dialogHandleHomeButton() { wiiHandleHomeButton(false, nullptr, nullptr); }
void (*gDialogHandleHomeButton)() = dialogHandleHomeButton;
void (*gDialogFrameDrawnHook)(int frame) = nullptr;

namespace {

constexpr int kButtonUp = 11, kButtonUpAlt = 20;
constexpr int kButtonDown = 12, kButtonDownAlt = 21;
constexpr int kButtonConfirm = 28;
constexpr uint32_t kSelectedColour = 0xFFFFD700u;
constexpr uint32_t kOptionColour = 0xFFAAAAAAu;

// Reads and clears one latch of `port`, or of any port when it is negative
// (or past the last port, which could never confirm).
bool pressed(int port, int button) {
  if (port < 0 || port >= kMaxControllers) return wasButtonPressedOnAnyController(button, nullptr);
  int& latch = gController[port].buttonLatch[button];
  bool set = latch != 0;
  latch = 0;
  return set;
}

void drawMessage(const CMessage& m, float x, float y, bool centred) {
  if (!m.text || !*m.text) return;
  if (m.flags & 4) y -= m.height * gROMFont->scale / 2.0f;
  if (centred) gROMFont->drawStringC(x, y, m.text);
  else gROMFont->drawString(x, y, m.text);
}

}  // namespace

int wiiRunDialog(const char* message, const char* option1, const char* option2, const char* option3, int port,
                 int initialSelection) {
  // Before the graphics device is up nothing can be shown, so nothing can be
  // answered either: the initial selection stands.
  if (!rendgcInitialized) return initialSelection;
  int savedModes[kMaxControllers];
  for (int i = 0; i < kMaxControllers; ++i) {
    savedModes[i] = gController[i].inputMode;
    gController[i].inputMode = 8;
  }
  // The button glyphs are made by the font on first use, so there is no 2D
  // texture set to load here.
  // The dialog draws at scale 1: measure the lines at it too, not at whatever
  // scale the font's last user left.
  gROMFont->scale = 1.0f;
  gROMFont->shadowColour = 0;
  CStrList lines;
  wrapText(message, lines, 0.844f * float(PIXX));
  if (lines.count == 0) GTFO("Empty message passed to wiiRunDialog");

  const int n = lines.count;
  CMessage* messages = new (std::nothrow) CMessage[size_t(n)];
  CMessage* options = new (std::nothrow) CMessage[3];
  if (!messages || !options) GTFO("Out of memory!");
  for (int i = 0; i < n; ++i) messages[i].setText(lines[i]);
  const char* given[3] = {option1, option2, option3};
  for (int j = 0; j < 3; ++j) options[j].setText(given[j]);
  CMessage prompt;
  {
    char text[256];
    std::snprintf(text, sizeof text, "%s %s", kWiiAButton, messageLookup("Enter"));
    prompt.setText(text);
  }

  const float lineHeight = gROMFont->lineAdvance();
  const bool savedQuickClear = enableQuickClear;
  enableQuickClear = true;
  APIDLLsetFog(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);

  const bool haveOptions = option1 != nullptr;
  const int last = option3 ? 2 : 1;
  int selection = initialSelection;
  for (int frame = 0;; ++frame) {
    bool down = pressed(port, kButtonDown) || pressed(port, kButtonDownAlt);
    bool up = pressed(port, kButtonUp) || pressed(port, kButtonUpAlt);
    if (haveOptions && selection < last && down) {
      debounceAllControls();
      ++selection;
    } else if (selection > 0 && up) {
      debounceAllControls();
      --selection;
    } else if (selection == 0 && up) {
      selection = last;
    } else if (haveOptions && selection == last && down) {
      selection = 0;
    }

    if (gDialogHandleHomeButton) gDialogHandleHomeButton();

    APIDLLclear(3, 0xFF000000u);
    gROMFont->colour = 0xFFFFFFFFu;
    drawMessage(prompt, 0.08f * float(PIXX), 0.9f * float(PIXY) - lineHeight, false);
    const float top = (float(PIXY) - lineHeight * float(n + 4)) / 2.0f;
    for (int i = 0; i < n; ++i) drawMessage(messages[i], float(PIXX) / 2.0f, top + lineHeight * float(i), true);
    for (int j = 0; j < 3; ++j) {
      gROMFont->colour = j == selection ? kSelectedColour : kOptionColour;
      drawMessage(options[j], float(PIXX) / 2.0f, top + lineHeight * float(n + 1 + j), true);
    }
    gROMFont->colour = 0xFFFFFFFFu;
    if (gDialogFrameDrawnHook) gDialogFrameDrawnHook(frame);
    APIDLLtoggle();
    if (pressed(port, kButtonConfirm)) break;
  }

  enableQuickClear = savedQuickClear;
  delete[] messages;
  delete[] options;
  for (int i = 0; i < kMaxControllers; ++i) gController[i].inputMode = savedModes[i];
  debounceAllControls();
  return selection;
}

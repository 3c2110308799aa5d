#include "platform/system_dialog.h"

// not yet built: system font and system dialog (drawing, controller input);
// until then the first option is chosen at once.
int wiiRunDialog(const char* message, const char* option1, const char* option2, const char* option3, int port,
                 int initialSelection) {
  return 0;
}

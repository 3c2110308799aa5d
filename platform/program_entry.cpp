#include "platform/program_entry.h"

void checkTheDamnResetButton() {}

// not yet built: program entry (the reset and power handling of the present).
void checkTheDamnResetButton2() {}

std::atomic<bool> gQuitFlag{false};

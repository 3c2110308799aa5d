#include "platform/program_entry.h"

void checkTheDamnResetButton() {}
std::atomic<bool> gQuitFlag{false};

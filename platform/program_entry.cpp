#include "platform/program_entry.h"

void checkTheDamnResetButton() {}

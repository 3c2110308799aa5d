// Linked into every fuzz target: a fatal report that no trap catches aborts,
// so that libFuzzer keeps the input (see fuzz_support.h).
#include "fuzz/fuzz_support.h"

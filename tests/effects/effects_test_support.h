#pragma once
// Shared by the effects tests: loading writer-built effects, pinning the
// shared random seed (and putting it back), counting draws, catching fatal
// reports, and running what may hang or crash in a child process.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/fatal.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_variables.h"
#include "host/os/os_fatal.h"
#include "tools/pyb_writer.h"

namespace pyltest {

inline int32_t nextSeed(int32_t s) { return int32_t((uint32_t(s) * 1103515245u + 12345u) & 0x7fffffffu); }

// The reference generator: the draws a seed gives, as the fractions the
// effects use.
struct Draws {
  int32_t seed;
  int32_t next() { return seed = nextSeed(seed); }
  float u() { return float(next()) * (1.0f / 2147483648.0f); }
  float s() { return float(next()) * (1.0f / 1073741824.0f) - 1.0f; }
};

// Number of draws taken since the seed was `start` (-1 past 100,000).
inline int drawsSince(int32_t start) {
  const int32_t now = gRandomNumber.load();
  int32_t s = start;
  for (int n = 0; n <= 100000; ++n, s = nextSeed(s))
    if (s == now) return n;
  return -1;
}

// Pins the seed and the Gaussian cache for a test and puts both back after.
class SeededTest : public ::testing::Test {
protected:
  void SetUp() override {
    gPyrelle->init();
    m_savedSeed = gRandomNumber.load();
    m_savedCache = gPylGaussianCache;
    gPylGaussianCache = kPylGaussianEmpty;
    seed(12345);
  }
  void TearDown() override {
    gRandomNumber.store(m_savedSeed);
    gPylGaussianCache = m_savedCache;
  }
  void seed(int32_t s) { gRandomNumber.store(s); }

private:
  int32_t m_savedSeed = 0;
  float m_savedCache = 0.0f;
};

inline std::unique_ptr<CEffect> loadEffect(const PybBytes& bytes) {
  auto effect = std::make_unique<CEffect>();
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  effect->loadBinary(in);
  return effect;
}

// One variable of the given payload in an effect of its own.
inline std::unique_ptr<CEffect> effectWith(const std::vector<SPybVariable>& variables) {
  SPybEffect e;
  e.variables = variables;
  return loadEffect(writePyb(e));
}

struct Raised {
  std::string text;
};
[[noreturn]] inline void throwingExit(int, const char* text) { throw Raised{text ? text : ""}; }

// The fatal report's message, or "" when body returned.
template <class F>
std::string fatalMessageOf(F&& body) {
  gtfoCalled = 0;
  HostExitHook previous = hostSetExitHook(reinterpret_cast<HostExitHook>(&throwingExit));
  std::string message;
  try {
    body();
  } catch (const Raised& raised) {
    message = raised.text;
    const size_t start = message.find("Msg: ");
    if (start != std::string::npos) message = message.substr(start + 5);
    message = message.substr(0, message.find("\nFile: "));
  }
  hostSetExitHook(previous);
  gtfoCalled = 0;
  return message;
}

// Runs body in a child process that must return true within `seconds`: a
// hang (the alarm), a crash, a sanitizer report or a fatal report fails the
// test. The child ends without running the parent's exit-time destructors.
// It starts afresh (other tests may have left threads running).
template <class F>
void expectInChildWithin(unsigned seconds, const std::string& what, F&& body) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(seconds);
        const bool ok = body();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << what;
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace pyltest

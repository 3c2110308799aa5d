/*
 * Gives the math tests tolerance checks for vectors, quaternions and 4x3 transforms, and gives all
 * tests fatalMessageOf, which turns a fatal report into returned text so the process keeps
 * running.
 */
#pragma once
// Tolerance comparisons shared by the math tests.

#include <gtest/gtest.h>

#include <string>

#include "core/fatal.h"
#include "core/quaternion.h"
#include "host/os/os_fatal.h"

// Each argument is evaluated once into a local, so expressions with side effects run only once,
// and a failing component is labelled with the argument's source text.
#define EXPECT_VEC_NEAR(a, b, tol)                                          \
  do {                                                                      \
    const CVector va_ = (a), vb_ = (b);                                     \
    EXPECT_NEAR(va_.x, vb_.x, tol) << "x of " #a;                           \
    EXPECT_NEAR(va_.y, vb_.y, tol) << "y of " #a;                           \
    EXPECT_NEAR(va_.z, vb_.z, tol) << "z of " #a;                           \
  } while (0)

// Same rotation: q and -q are equal.
#define EXPECT_QUAT_ROT_NEAR(a, b, tol)                                     \
  do {                                                                      \
    const CQuat qa_ = (a), qb_ = (b);                                       \
    float s_ = qa_.w * qb_.w + qa_.x * qb_.x + qa_.y * qb_.y + qa_.z * qb_.z < 0 ? -1.0f : 1.0f; \
    EXPECT_NEAR(qa_.w, s_ * qb_.w, tol);                                    \
    EXPECT_NEAR(qa_.x, s_ * qb_.x, tol);                                    \
    EXPECT_NEAR(qa_.y, s_ * qb_.y, tol);                                    \
    EXPECT_NEAR(qa_.z, s_ * qb_.z, tol);                                    \
  } while (0)

// The transform is checked as four rows of three columns, m[i][j] with i from 0 to 3 and j from 0
// to 2, and a failure names the element.
inline void expectXFormNear(const CXForm& a, const CXForm& b, float tol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << "," << j;
}

// Runs f, which must end in the fatal report; returns the report's text.
struct FatalCaught {
  std::string text;
};
// Installed as the host exit hook, it throws instead of exiting, so the stack unwinds back into
// fatalMessageOf's catch; a null text becomes an empty string.
[[noreturn]] inline void throwOnExit(int, const char* text) { throw FatalCaught{text ? text : ""}; }

template <class F>
std::string fatalMessageOf(F f) {
  // gtfoCalled is cleared both before and after the capture, so a fatal report caught here does
  // not carry over into the next check.
  gtfoCalled = 0;
  HostExitHook previous = hostSetExitHook(&throwOnExit);
  // If f returns without a fatal report, this placeholder is returned, and a comparison against
  // the expected message then fails visibly.
  std::string text = "<no fatal report>";
  try {
    f();
  } catch (const FatalCaught& e) {
    text = e.text;
  }
  // The previous hook is put back, so fatal reports outside the capture exit as usual again.
  hostSetExitHook(previous);
  gtfoCalled = 0;
  return text;
}

/*
 * Checks that a debug build dies, naming the caller, when a call expected on the marked main
 * thread comes from another thread.
 */
#include "shell/main_thread.h"

#include <thread>

#include <gtest/gtest.h>

namespace velmora {
namespace {

#ifndef NDEBUG
TEST(MainThreadDeathTest, ACallOffTheMainThreadStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mark_main_thread();
  expect_main_thread("on the main thread");  // passes
  EXPECT_DEATH(std::thread([] { expect_main_thread("PageView::evaluate"); }).join(),
               "PageView::evaluate called off the main thread");
}
#endif

}  // namespace
}  // namespace velmora

/*
 * Remembers one thread id as the main thread and queues work for it as GLib idle sources.
 * post_to_main moves the callable to the heap, run_posted calls it once, and delete_posted frees
 * it when GLib drops the source.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velmora {
namespace {

std::thread::id main_thread_id;

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void expect_main_thread([[maybe_unused]] const char* caller) {
#ifndef NDEBUG
  if (on_main_thread()) return;
  std::fprintf(stderr, "velmora: %s called off the main thread\n", caller);
  std::abort();
#endif
}

void post_to_main(std::function<void()> work) {
  // Default priority instead of the lower idle one, so redraws do not hold posted work back.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), delete_posted);
}

}  // namespace velmora

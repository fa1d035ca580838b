#pragma once
// Handing work to the GTK main thread. g_main_context_invoke would run the work on the calling
// thread whenever that thread can take the default context, so everything goes through an idle.
//
// Thread-safety: post_to_main may be called from any thread.

#include <functional>

namespace velmora {

// Records the calling thread as the main thread; called once by run_app before anything else.
void mark_main_thread();
bool on_main_thread();

// Where GTK or WebKit is called: a debug build stops here, naming `caller`, when the calling
// thread is not the main thread (GTK and WebKit are not thread-safe, and a call from a worker
// fails far from its cause). A release build checks nothing.
void expect_main_thread(const char* caller);

// Runs `work` on the main thread, in the order posted.
void post_to_main(std::function<void()> work);

}  // namespace velmora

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

// Runs `work` on the main thread, in the order posted.
void post_to_main(std::function<void()> work);

}  // namespace velmora

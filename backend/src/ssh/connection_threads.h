#pragma once
// The threads of every SSH connection in the process. They are not detached and forgotten: at
// quit the program asks each to end and waits for them (within a bound) before it exits, so no
// connection thread still sends (and draws on the crypto library) while the process's exit
// handlers tear that library down.
//
// Thread-safety: any thread; one plain mutex, held for a few lines.

#include <chrono>
#include <functional>
#include <memory>

namespace velmora {

struct ConnectionLink;

// Runs `body` on a new connection thread; `link` is how the thread is asked to end.
void start_connection_thread(std::shared_ptr<ConnectionLink> link, std::function<void()> body);

// Asks every connection thread to end and joins those that did within `bound`; the others are
// let go. True when none is left running.
bool end_connection_threads(std::chrono::steady_clock::duration bound);

// True once the process's exit handlers are ending the connection threads: a connection then
// sends nothing more (no disconnect message), so it draws on the crypto library as little as
// possible while that library is about to be torn down.
bool connection_threads_exiting();

}  // namespace velmora

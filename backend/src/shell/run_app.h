#pragma once

namespace velmora {

// The program: opens the window "main" with the page and runs the GTK loop on the calling (main)
// thread until the window is gone. Returns the exit code: 0 after a normal end, 101 when the
// program cannot start (no display), with "error while running Velmora: <cause>" on stderr.
int run_app();

}  // namespace velmora

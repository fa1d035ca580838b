#include <csignal>
#include <iostream>

#include "base/stdout_lines.h"
#include "headless/headless_host.h"

int main() {
  // A reader that went away must not kill the process in the middle of a line.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  velmora::HeadlessOptions options;
  options.write_line = velmora::write_stdout_line;
  velmora::HeadlessHost host(std::move(options));
  return host.run(std::cin);
}

#pragma once
// A source's settings as "src:start" reads them, for tests that start from the page's JSON.

#include <stdexcept>

#include "sources/source_request.h"

namespace velmora::testing {

// Throws for settings that cannot run: a test that means them tests read_source_spec itself.
inline SourceSpec spec_of(const Json& page_spec) {
  auto read = read_source_spec(page_spec);
  if (!read) throw std::invalid_argument(page_spec.dump() + ": " + read.error().text());
  return std::move(*read);
}

}  // namespace velmora::testing

#pragma once
// Dropped items become paths only when they are local files: "file://" URIs with no host or
// "localhost", decoded to filesystem bytes. A path that is not valid UTF-8 is skipped: the page
// handles text, and a lossy path would later open a different file.

#include <string>
#include <vector>

namespace velmora {

std::vector<std::string> paths_from_uris(const std::vector<std::string>& uris);

}  // namespace velmora

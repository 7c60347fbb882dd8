#pragma once

#include <string>

namespace torvane {

// Replaces path with content, or leaves it as it was: the bytes go to a
// temporary file in the same folder, are flushed to disk and then renamed
// over path. A new file gets mode (newMode less the umask); an existing one
// keeps its mode. error names the reason on failure; createFailed tells
// whether the file could not even be created.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned newMode,
                         std::string& error, bool* createFailed = nullptr);

}  // namespace torvane

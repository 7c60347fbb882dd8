// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace torvane {

// The maker's addresses, shown and offered as links in the about box.
inline constexpr const char* kMakerEmail = "torvane@example.org";
inline constexpr const char* kMakerWeb = "https://torvane.example.org";

}  // namespace torvane

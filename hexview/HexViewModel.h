// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "image/ImageBuffer.h"

namespace torvane {

// What the window has to do after an input.
enum class HexViewOutcome { None, Repaint, Close };

enum class HexViewScroll { LineUp, LineDown, PageUp, PageDown, Track, Top, Bottom, Other };
enum class HexViewKey { Down, Up, Home, End, Escape, Clear, Fill, PageUp, PageDown };

// The viewer's rows and its scroll and key rules, without any drawing. Top()
// is the byte offset of the first row shown, a multiple of 16; the scroll
// position is always Top() / 16. The rows follow the image's layout; the
// constants describe the limited one.
class HexViewModel {
 public:
  static constexpr unsigned kBytesPerRow = 16;
  static constexpr unsigned kRowsShown = 12;
  static constexpr unsigned kPageStep = 256;  // 16 rows, though only 12 are visible
  // The page keys move by the rows shown less one, which stays in view.
  static constexpr unsigned kKeyPageStep = (kRowsShown - 1) * kBytesPerRow;
  // The scroll bar's page; its range follows the layout (0..135 in the
  // limited one, so positions 0..120).
  static constexpr int kScrollPage = 16;

  struct Row {
    std::string address;  // four digits; DataArea rows count from 0000 again
    std::string hex;      // 16 digit pairs with single blanks between, 47 characters
    std::array<std::uint8_t, kBytesPerRow> bytes{};
    bool data = false;  // a DataArea row, drawn in green
  };

  HexViewModel(ImageBuffer& image, const std::atomic<bool>& busy) : image_(image), busy_(busy) {}

  unsigned Top() const { return top_; }
  int Position() const { return static_cast<int>(top_ / kBytesPerRow); }
  // The image's rows, and the last top and scroll position that fill the view.
  unsigned Rows() const;
  unsigned LastTop() const;
  int LastPosition() const { return static_cast<int>(LastTop() / kBytesPerRow); }
  // After the layout changed: a top past the new end moves to the end.
  HexViewOutcome FollowLayout();
  // Row 0..kRowsShown-1 of the view.
  Row RowAt(unsigned row) const;

  // trackPosition is only read for Track.
  HexViewOutcome Scroll(HexViewScroll request, int trackPosition = 0);
  HexViewOutcome Press(HexViewKey key);

 private:
  HexViewOutcome MoveTo(unsigned top);
  // With the whole chip's 640 rows the page keys move by kKeyPageStep, up to
  // the first or the last view; the limited edition ignores them.
  HexViewOutcome PageKey(bool down);

  ImageBuffer& image_;
  const std::atomic<bool>& busy_;
  unsigned top_ = 0;
};

}  // namespace torvane

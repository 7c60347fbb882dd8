// SPDX-License-Identifier: GPL-2.0-or-later
#include "hexview/HexViewModel.h"

#include <algorithm>

#include "image/HexFormat.h"

namespace torvane {

HexViewModel::Row HexViewModel::RowAt(unsigned row) const {
  Row out;
  const unsigned offset = top_ + kBytesPerRow * row;
  const auto dataOffset = static_cast<unsigned>(image_.DataOffset());
  out.data = offset >= dataOffset;
  const unsigned shown = out.data ? offset - dataOffset : offset;
  for (int shift = 12; shift >= 0; shift -= 4) out.address += NibbleToHexDigit(shown >> shift);
  for (unsigned i = 0; i < kBytesPerRow; ++i) {
    const std::uint8_t b = image_.Get(offset + i);
    out.bytes[i] = b;
    if (i > 0) out.hex += ' ';
    out.hex += NibbleToHexDigit(b >> 4);
    out.hex += NibbleToHexDigit(b);
  }
  return out;
}

unsigned HexViewModel::Rows() const {
  return static_cast<unsigned>(image_.Size() / kBytesPerRow);
}

unsigned HexViewModel::LastTop() const {
  return (Rows() - kRowsShown) * kBytesPerRow;
}

HexViewOutcome HexViewModel::FollowLayout() {
  return MoveTo(std::min(top_, LastTop()));
}

HexViewOutcome HexViewModel::Scroll(HexViewScroll request, int trackPosition) {
  const unsigned lastTop = LastTop();
  unsigned top = top_;
  switch (request) {
    case HexViewScroll::LineUp:
      if (top >= kBytesPerRow) top -= kBytesPerRow;
      break;
    case HexViewScroll::LineDown:
      if (top + kBytesPerRow <= lastTop) top += kBytesPerRow;
      break;
    case HexViewScroll::PageUp:
      // Below row 32 a full page would overshoot, so it lands on the top.
      if (top >= kPageStep) top -= kPageStep;
      if (top < kPageStep) top = 0;
      break;
    case HexViewScroll::PageDown:
      // Beyond row 88 (596 with the whole chip) the next page would not fill
      // the view: go to the end.
      if (top + kPageStep <= lastTop) top += kPageStep;
      if (top + kPageStep > lastTop) top = lastTop;
      break;
    case HexViewScroll::Track:
      top = kBytesPerRow * static_cast<unsigned>(std::clamp(trackPosition, 0, LastPosition()));
      break;
    case HexViewScroll::Top:
      top = 0;
      break;
    case HexViewScroll::Bottom:
      top = lastTop;
      break;
    case HexViewScroll::Other:
      break;
  }
  return MoveTo(top);
}

HexViewOutcome HexViewModel::Press(HexViewKey key) {
  switch (key) {
    case HexViewKey::Down:
      return Scroll(HexViewScroll::LineDown);
    case HexViewKey::Up:
      return Scroll(HexViewScroll::LineUp);
    case HexViewKey::Home:
      return Scroll(HexViewScroll::Top);
    case HexViewKey::End:
      return Scroll(HexViewScroll::Bottom);
    case HexViewKey::Escape:
      return HexViewOutcome::Close;
    case HexViewKey::PageUp:
      return PageKey(false);
    case HexViewKey::PageDown:
      return PageKey(true);
    case HexViewKey::Clear:
    case HexViewKey::Fill:
      // Changing the image under a running Write would program a mix of two images.
      if (busy_.load()) return HexViewOutcome::None;
      image_.FillAll(key == HexViewKey::Clear ? 0x00 : 0xFF);
      return HexViewOutcome::Repaint;
  }
  return HexViewOutcome::None;
}

HexViewOutcome HexViewModel::PageKey(bool down) {
  // The page keys came with the AT89S8252's whole-chip view.
  if (image_.Layout() != ChipModelFor(ChipId::At89s8252).WholeLayout()) return HexViewOutcome::None;
  if (down) return MoveTo(std::min(top_ + kKeyPageStep, LastTop()));
  return MoveTo(top_ >= kKeyPageStep ? top_ - kKeyPageStep : 0);
}

HexViewOutcome HexViewModel::MoveTo(unsigned top) {
  if (top == top_) return HexViewOutcome::None;
  top_ = top;
  return HexViewOutcome::Repaint;
}

}  // namespace torvane

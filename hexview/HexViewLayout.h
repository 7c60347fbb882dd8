// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace torvane {

// Where the viewer draws, in client pixels. The columns sit at fixed
// positions drawn for a font about 9 pixels wide; a wider font pushes the
// later columns (and the window) right so that no two columns overlap.
struct HexViewLayout {
  static constexpr int kFirstRowTop = 5;
  static constexpr int kRowPitch = 17;
  static constexpr int kLineTop = 7;
  static constexpr int kHeight = 210;  // 12 rows and a pixel below the last

  int address = 5;
  int firstLine = 47;
  int hex = 53;
  int secondLine = 484;
  int characters = 490;
  int width = 640;
  double cell = 9;  // advance of one character

  static HexViewLayout For(double charWidth);
  static int RowTop(unsigned row) { return kFirstRowTop + kRowPitch * static_cast<int>(row); }
};

}  // namespace torvane

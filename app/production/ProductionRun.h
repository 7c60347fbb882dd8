// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/production/ChipLog.h"
#include "app/production/NumberFile.h"
#include "app/production/ProductionSetup.h"
#include "app/production/SerialPlace.h"
#include "image/ImageBuffer.h"

namespace torvane {

// One chip's image: the run's image with that chip's number in it.
struct ChipCopy {
  std::vector<std::uint8_t> image;  // the whole image, in the run's layout
  ImageLayout layout{0, 0};
  std::optional<TakenNumber> number;
  std::vector<std::uint8_t> numberBytes;
  // Puts the copy into target, whose layout is the run's.
  void ApplyTo(ImageBuffer& target) const;
  // The SHA-256 of the memories written: the code flash, the EEPROM or both,
  // one after the other.
  std::string DigestOf(bool code, bool data) const;
};

// The per-chip part of a production run, shared by every board and thread
// of one process (and, through the number file, by other processes): each
// chip takes its copy of the image (its number taken under the file's lock,
// the file synced before the call returns), and its outcome is recorded once
// it is over (the log line synced before the call returns). Both calls are
// safe from several threads at once.
class ProductionRun {
 public:
  // Everything that can refuse the job, before any chip is touched: the
  // place (inside the memory, blank in the image unless overwrite), the
  // number file and its next number's fit, the log. Numbers that processes
  // of this host took and died with are logged as interrupted first.
  static std::unique_ptr<ProductionRun> Prepare(const ProductionSetup& setup,
                                                const ImageBuffer& image, std::string& error);

  const ProductionSetup& Setup() const { return setup_; }
  bool NumbersChips() const { return setup_.serial.has_value(); }
  bool Logs() const { return log_.has_value(); }

  enum class Next {
    Chip,     // copy holds the chip's image (and number)
    RunOver,  // past --serial-last: no chip is to be written
    Refused,  // error says why; nothing was taken
  };
  Next TakeChip(ChipCopy& copy, std::string& error);
  // The chip's line, with its number, its bytes and (unless the record has
  // it) the whole image's SHA-256 filled in from copy; then the number settled (a failed chip's
  // given to the next with --serial-reuse-failed). false with the reason when the log cannot be
  // written: the run must stop before the next chip.
  bool RecordChip(const ChipCopy& copy, ChipRecord record, std::string& error);
  // The number the next chip would get (the status bar's), nullopt without
  // numbers or past the last.
  std::optional<std::uint64_t> NextNumber() const;

 private:
  ProductionRun(const ProductionSetup& setup, const ImageBuffer& image);
  bool Check(std::string& error);
  bool LogOrphan(const NumberInFlight& entry, std::string& error);

  ProductionSetup setup_;
  std::vector<std::uint8_t> image_;
  ImageLayout layout_;
  std::size_t offset_ = 0;  // the number's first byte in image_
  std::optional<NumberFile> numbers_;
  std::optional<ChipLog> log_;
};

}  // namespace torvane

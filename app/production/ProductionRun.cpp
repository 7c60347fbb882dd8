// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/production/ProductionRun.h"

#include <algorithm>

#include "app/production/Sha256.h"

namespace torvane {

ProductionSetup::ProductionSetup() = default;
ProductionSetup::ProductionSetup(const ProductionSetup&) = default;
ProductionSetup& ProductionSetup::operator=(const ProductionSetup&) = default;
ProductionSetup::~ProductionSetup() = default;

void ChipCopy::ApplyTo(ImageBuffer& target) const {
  for (std::size_t i = 0; i < image.size(); ++i) target.Set(i, image[i]);
}

std::string ChipCopy::DigestOf(bool code, bool data) const {
  const auto start = image.begin();
  std::vector<std::uint8_t> written;
  if (code)
    written.insert(written.end(), start, start + static_cast<std::ptrdiff_t>(layout.codeSize));
  if (data)
    written.insert(written.end(), start + static_cast<std::ptrdiff_t>(layout.DataOffset()),
                   start + static_cast<std::ptrdiff_t>(layout.Size()));
  return Sha256Hex(written);
}

ProductionRun::ProductionRun(const ProductionSetup& setup, const ImageBuffer& image)
    : setup_(setup), image_(image.Contents()), layout_(image.Layout()) {
  if (setup_.serial) numbers_.emplace(setup_.numbers);
  if (setup_.logPath) log_.emplace(*setup_.logPath, setup_.logFormat);
}

std::unique_ptr<ProductionRun> ProductionRun::Prepare(const ProductionSetup& setup,
                                                      const ImageBuffer& image,
                                                      std::string& error) {
  std::unique_ptr<ProductionRun> run(new ProductionRun(setup, image));
  if (!run->Check(error)) return nullptr;
  return run;
}

// The image's own refusals come first, so that a job refused for them
// leaves no new file behind.
bool ProductionRun::Check(std::string& error) {
  if (!setup_.serial) return !log_ || log_->Check(error);
  const SerialPlace& place = *setup_.serial;
  if (!SerialImageOffset(place, layout_, offset_, error)) return false;
  const auto first = image_.begin() + static_cast<std::ptrdiff_t>(offset_);
  if (!setup_.overwrite &&
      !std::all_of(first, first + place.length, [](std::uint8_t b) { return b == 0xFF; })) {
    error = "The image already holds data at " + SerialPlaceText(place) +
            ", where the serial number goes.";
    return false;
  }
  std::optional<std::uint64_t> next;
  std::vector<std::uint8_t> bytes;
  if (!numbers_->Peek(next, error) || (next && !SerialBytes(place, *next, bytes, error)))
    return false;
  if (log_ && !log_->Check(error)) return false;
  if (log_ && !numbers_->SweepOrphans([this](const NumberInFlight& entry,
                                             std::string& why) { return LogOrphan(entry, why); },
                                      error))
    return false;
  return true;
}

// A number whose program died with it may be on a chip: unless its line made
// it to the log, the log gets one that says so.
bool ProductionRun::LogOrphan(const NumberInFlight& entry, std::string& error) {
  bool logged = false;
  if (!log_->Holds(entry.taken.take, logged, error)) return false;
  if (logged) return true;
  ChipRecord record;
  record.outcome = "interrupted";
  record.host = entry.host;
  record.image = setup_.imageName;
  record.serial = entry.taken.number;
  std::vector<std::uint8_t> bytes;
  std::string unused;
  if (SerialBytes(*setup_.serial, entry.taken.number, bytes, unused))
    record.serialBytes = ByteText(bytes);
  record.take = entry.taken.take;
  record.exitCode.reset();
  return log_->Append(record, error);
}

ProductionRun::Next ProductionRun::TakeChip(ChipCopy& copy, std::string& error) {
  copy.image = image_;
  copy.layout = layout_;
  copy.number.reset();
  copy.numberBytes.clear();
  if (!numbers_) return Next::Chip;
  const SerialPlace& place = *setup_.serial;
  std::vector<std::uint8_t> bytes;
  TakenNumber taken;
  const auto fits = [&](std::uint64_t number, std::string& why) {
    return SerialBytes(place, number, bytes, why);
  };
  switch (numbers_->TakeNext(fits, taken, error)) {
    case NumberFile::Take::RunOver:
      return Next::RunOver;
    case NumberFile::Take::Failed:
      return Next::Refused;
    case NumberFile::Take::Taken:
      break;
  }
  std::copy(bytes.begin(), bytes.end(), copy.image.begin() + static_cast<std::ptrdiff_t>(offset_));
  copy.number = taken;
  copy.numberBytes = bytes;
  return Next::Chip;
}

bool ProductionRun::RecordChip(const ChipCopy& copy, ChipRecord record, std::string& error) {
  if (record.image.empty()) record.image = setup_.imageName;
  if (record.sha256.empty()) record.sha256 = Sha256Hex(copy.image);
  if (copy.number) {
    record.serial = copy.number->number;
    record.serialBytes = ByteText(copy.numberBytes);
    record.take = copy.number->take;
  }
  if (log_ && !log_->Append(record, error)) return false;
  // Without a log the number is settled all the same: the file alone keeps
  // it from a second chip.
  if (copy.number && !numbers_->Settle(*copy.number, record.outcome != "done", error)) return false;
  return true;
}

std::optional<std::uint64_t> ProductionRun::NextNumber() const {
  if (!numbers_) return std::nullopt;
  std::optional<std::uint64_t> next;
  std::string unused;
  if (!numbers_->Peek(next, unused)) return std::nullopt;
  return next;
}

}  // namespace torvane

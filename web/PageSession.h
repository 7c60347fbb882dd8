// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/PaceChoice.h"
#include "app/Programmer.h"
#include "core/ChipModel.h"
#include "image/ImageCoverage.h"
#include "image/ImageFiles.h"
#include "web/PageInterface.h"

namespace torvane {

// What the page's controls say when a job starts.
struct PageChoices {
  const ChipModel* chip = nullptr;  // null for auto: the signature decides
  bool code = true;
  bool data = true;
  bool erase = true;
  bool protect = false;
  bool confirm = true;
  // The AT89S8252's whole chip rather than the 2 KB edition's layout, as
  // --full-chip.
  bool fullChip = false;
  PaceChoice pace;
};

enum class PageCommand { Read, Write, Verify, Erase, Protect };

// The exit codes of the command line, which the page's jobs end with too.
enum PageExit { kPageDone = 0, kPageChipFailed = 1, kPageUsage = 2 };

// How the page reaches a chip: the simulated one on virtual time, or the
// Arduino bridge over Web Serial. Defined in PageLinks.cpp.
class PageLink {
 public:
  virtual ~PageLink() = default;
  virtual Cable& GetCable() = 0;
  virtual Clock& GetClock() = 0;
  virtual bool IsBridge() const = 0;
  // After a job: the simulated chip keeps its contents and reports broken
  // timing rules; empty when all is well.
  virtual std::string AfterJob() { return ""; }
  // Whether a simulated chip of this model is in the socket.
  virtual void PutChip(const ChipModel&) {}
};

// The simulated chip's state file in the page's memory file system, which
// the page mirrors in the browser's storage.
inline constexpr const char* kSimStatePath = "/torvane/chip.bin";

std::unique_ptr<PageLink> MakeSimulatedLink(std::string& error);
// Opens the bridge on the port the user chose; stop ends the hello wait.
std::unique_ptr<PageLink> MakeBridgeLink(std::string& description, std::string& error,
                                         const std::atomic<bool>* stop);

// The page's state: the image, the loaded file, the link and the
// programmer on it, and the commands the buttons run. One job at a time, on
// the page's thread; a job suspends itself while it waits.
class PageSession {
 public:
  PageSession();

  // The link for the next jobs; the image stays.
  bool UseSimulatedChip();
  bool ConnectBridge();
  void Disconnect();
  bool Connected() const { return link_ != nullptr; }

  int Run(PageCommand command, const PageChoices& choices);
  // The carried bridge firmware onto the chosen port's board; the link is
  // let go first, since the installer opens the port itself.
  int InstallFirmware();
  void Stop();
  bool Busy() const { return busy_; }

  // The image's layout for the chip chosen in the page (null, auto, keeps
  // the chip) and the whole chip or the 2 KB edition.
  void SelectLayout(const ChipModel* chip, bool fullChip);
  // A file the user picked or dropped, by its name.
  int Load(const std::string& name, const std::vector<std::uint8_t>& bytes,
           const PageChoices& choices);
  // The image as a .hex or .bin file; empty after saying why it cannot be.
  std::vector<std::uint8_t> Save(bool hex, const PageChoices& choices);

  const ImageBuffer& Image() const { return p_->Image; }
  const std::string& LastLine() const { return ui_.LastLine(); }

 private:
  void NewProgrammer(Cable& cable, Clock& clock);
  AreaChoice Areas(const PageChoices& choices) const;
  int ChooseChip(const PageChoices& choices);
  int RunJob(Worker::Routine routine, const PageChoices& choices);
  int Verify(const PageChoices& choices);
  int Write(const PageChoices& choices);
  bool Compare(const char* name, const ImageBuffer& chip, std::size_t offset, std::size_t count);
  int Finish(int code);

  PageInterface ui_;
  // Stands for a link while none is open, so the image has a home.
  std::unique_ptr<PageLink> idle_;
  std::unique_ptr<PageLink> link_;
  std::unique_ptr<Programmer> p_;
  std::atomic<bool> connectStop_{false};
  bool busy_ = false;
  bool fullChip_ = false;
  // The last file loaded and the bytes it covers, for Verify and Write.
  std::string file_;
  ImageCoverage coverage_;
};

}  // namespace torvane

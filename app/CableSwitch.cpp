// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/CableSwitch.h"

namespace torvane {

bool CableSwitch::Open(const CableSession& session, std::string& error) {
  if (session.kind == CableKind::Parallel) {
    current_ = &parallel_;
    return parallel_.Open(session, error);
  }
  return OpenBridge(session, error);
}

bool CableSwitch::OpenBridge(const CableSession& session, std::string& error) {
  // A board that went away (unplugged, reset) is looked for again.
  if (bridge_ && bridge_->Open(session, error)) {
    current_ = bridge_.get();
    return true;
  }
  bridge_.reset();
  // A reopening given up for a stop: opening the port afresh would only
  // reset the board once more.
  if (session.stop && session.stop->load()) return false;
  if (!openBridge_) {
    error = "This build has no Arduino bridge.";
    return false;
  }
  BridgeMiss miss;
  bridge_ = openBridge_(session.stop, error, bridgeDescription_, miss);
  // Declined, the job fails with the text of what was found.
  if (!bridge_ && offer_ && session.mayAskUser && miss.kind != BridgeMiss::Kind::None &&
      !(session.stop && session.stop->load()) && offer_(miss)) {
    BridgeMiss again;
    bridge_ = openBridge_(session.stop, error, bridgeDescription_, again);
  }
  if (!bridge_ || !bridge_->Open(session, error)) {
    bridge_.reset();
    return false;
  }
  current_ = bridge_.get();
  return true;
}

std::string CableSwitch::Description() const {
  return current_ == bridge_.get() && bridge_ ? bridgeDescription_ : std::string();
}

}  // namespace torvane

#include "SignalBridge.h"

namespace norvex::cli {

SignalBridge::SignalBridge(QObject *parent)
    : QObject(parent), m_listener(std::make_unique<InterruptListener>(this, [this](bool terminate) {
          if (terminate)
              emit terminated();
          else
              emit interrupted();
      }))
{}

// The listener goes first, so no interrupt reaches a half-destroyed bridge.
SignalBridge::~SignalBridge() = default;

} // namespace norvex::cli

/*
 * Owns the emulated bridges and reaches each one through ports: one for its primary path and one
 * more for an optional CD-ROM path, both pointing at the same bridge. Execute, PresentUsbPaths,
 * Unplug and Plug each run Poll. Poll compares every port's presence and detach count with what
 * was last reported and tells the listener the differences. A signal that a device makes due
 * during a request is raised right after that request.
 */
#include "emulator/emulated_bus.h"

#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace qfw::emu {

// All paths are checked before anything is created, so a clash leaves the bus unchanged.
EmulatedBridge& EmulatedBus::Add(DeviceConfig config) {
  std::vector<std::pair<std::string, InterfaceClass>> interfaces{{config.path, config.interfaceClass}};
  if (config.cdromPath) {
    interfaces.emplace_back(*config.cdromPath, InterfaceClass::Cdrom);
  }
  for (const auto& [path, interfaceClass] : interfaces) {
    if (FindPort(path) != nullptr) {
      throw std::invalid_argument("device path " + path + " is taken already");
    }
  }
  // The bridges live behind unique_ptr, so the pointers held by ports stay valid as devices_
  // grows.
  auto& device = *devices_.emplace_back(std::make_unique<EmulatedBridge>(std::move(config), clock_));
  for (const auto& [path, interfaceClass] : interfaces) {
    // Each port starts from the device's current state, so adding a device reports no event.
    ports_.push_back({path, interfaceClass, &device, device.Present(), device.DetachCount()});
  }
  return device;
}

std::vector<EmulatedBridge*> EmulatedBus::Devices() const {
  std::vector<EmulatedBridge*> devices;
  for (const auto& device : devices_) devices.push_back(device.get());
  return devices;
}

EmulatedBridge* EmulatedBus::Find(const std::string& path) {
  Port* port = FindPort(path);
  return port != nullptr ? port->device : nullptr;
}

ScsiResult EmulatedBus::Execute(const std::string& path, const ScsiRequest& request) {
  // Polling before the request reports earlier changes first. Polling after it reports what the
  // request caused, such as a vanish.
  Poll();
  Port* port = FindPort(path);
  if (port == nullptr) {
    return ScsiResult{.error = TransportError::NoDevice, .detail = "no device at " + path};
  }
  ScsiResult result = port->device->Handle(request, port->interfaceClass);
  // The signal is taken from the device whether or not a raiser is set, so it is raised once.
  if (const int signal = port->device->TakeDueSignal(); signal != 0) {
    if (raiser_) {
      raiser_(signal);
    } else {
      ::kill(::getpid(), signal);
    }
  }
  Poll();
  return result;
}

std::vector<std::string> EmulatedBus::PresentUsbPaths(InterfaceClass interfaceClass) {
  Poll();
  std::vector<std::string> paths;
  for (const Port& port : ports_) {
    if (port.interfaceClass == interfaceClass && port.device->Config().usbStorage && port.device->Present()) {
      paths.push_back(port.path);
    }
  }
  return paths;
}

void EmulatedBus::Poll() {
  std::vector<std::pair<std::string, bool>> events;
  for (Port& port : ports_) {
    const bool present = port.device->Present();
    const unsigned detachCount = port.device->DetachCount();
    const bool detachedSince = detachCount != port.knownDetachCount;
    // A detach count that moved while presence stayed true, as with a reset that is back already,
    // gives a detach followed by an attach. A port that was absent and still is gives no event.
    if (port.knownPresent && (!present || detachedSince)) {
      events.emplace_back(port.path, false);
    }
    if (present && (!port.knownPresent || detachedSince)) {
      events.emplace_back(port.path, true);
    }
    // Known state updates even without a listener, so changes seen before a listener is set are
    // never replayed later.
    port.knownPresent = present;
    port.knownDetachCount = detachCount;
  }
  if (!listener_) {
    return;
  }
  // Listeners run only after every port is updated. A device with two paths reports on each path.
  for (const auto& [path, attached] : events) {
    listener_(path, attached);
  }
}

void EmulatedBus::Unplug(const std::string& path) {
  DeviceAt(path).Unplug();
  Poll();
}

void EmulatedBus::Plug(const std::string& path) {
  DeviceAt(path).Plug();
  Poll();
}

EmulatedBus::Port* EmulatedBus::FindPort(const std::string& path) {
  for (Port& port : ports_) {
    if (port.path == path) {
      return &port;
    }
  }
  return nullptr;
}

EmulatedBridge& EmulatedBus::DeviceAt(const std::string& path) {
  EmulatedBridge* device = Find(path);
  if (device == nullptr) {
    throw std::invalid_argument("no device at " + path);
  }
  return *device;
}

}  // namespace qfw::emu

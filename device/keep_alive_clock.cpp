/*
 * Keeps two start times, one for a busy device and one for a request under way, and notifies once
 * the earlier of them is at least after_ old, then no more than once per every_. NoteBusy,
 * NoteReady, OnFlashState and the Request calls only move those start times and the held flag, and
 * most also clear lastNotice_, so that a fresh busy stretch waits the full after_ again. Only
 * Check calls notify, and Sleep runs it after each pause.
 */
#include "device/keep_alive_clock.h"

#include <algorithm>

namespace qfw {

void KeepAliveClock::Sleep(std::chrono::milliseconds duration) {
  inner_.Sleep(duration);
  Check();
}

void KeepAliveClock::NoteBusy(const std::string& device) {
  // The same device still busy keeps its earlier start, so its busy time goes on growing rather
  // than restarting with each status read.
  if (busySince_ && device == busyDevice_) return;
  busyDevice_ = device;
  busySince_ = inner_.Now();
  lastNotice_.reset();
}

void KeepAliveClock::NoteReady() {
  busySince_.reset();
  lastNotice_.reset();
}

void KeepAliveClock::OnFlashState(const std::string& device, FlashState state) {
  if (state == FlashState::Ready) {
    NoteReady();
  } else {
    NoteBusy(device);
  }
}

void KeepAliveClock::RequestStarted(const std::string& device) {
  requestSince_ = inner_.Now();
  // A request to another device says nothing about the busy one.
  if (busySince_ && device != busyDevice_) NoteReady();
}

void KeepAliveClock::RequestWaits() {
  if (!requestSince_) return;
  // Dropping the start makes the lock wait count as no busy time; RequestProceeds restarts it only
  // when this ran.
  requestSince_.reset();
  requestWaits_ = true;
  lastNotice_.reset();
}

void KeepAliveClock::RequestProceeds() {
  if (requestWaits_) requestSince_ = inner_.Now();
  requestWaits_ = false;
}

void KeepAliveClock::RequestEnded() {
  requestSince_.reset();
  requestWaits_ = false;
  if (!busySince_) lastNotice_.reset();
}

void KeepAliveClock::ResumeRequest() {
  held_ = false;
  if (requestSince_) requestSince_ = inner_.Now();
  if (!busySince_) lastNotice_.reset();
}

std::optional<std::chrono::milliseconds> KeepAliveClock::BusySince() const {
  // The earlier start wins: a request started at 1000 ms with busy noted at 1500 ms gives 1000.
  if (busySince_ && requestSince_) return std::min(*busySince_, *requestSince_);
  return busySince_ ? busySince_ : requestSince_;
}

void KeepAliveClock::Check() {
  if (held_) return;
  const auto since = BusySince();
  if (!since) return;
  const auto now = inner_.Now();
  const auto busy = now - *since;
  if (busy < after_) return;
  // With after 2000, every 5000 and a start at 0, the first notice comes at the first Check at or
  // past 2000 ms, and each later one no sooner than 5000 ms after the last.
  if (lastNotice_ && now - *lastNotice_ < every_) return;
  lastNotice_ = now;
  notify_(busy);
}

}  // namespace qfw

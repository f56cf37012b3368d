#pragma once
// A helper thread that takes no signals. Every signal is blocked in it from
// its first instruction on, so the signals sent to the program reach its
// main thread alone, and whatever the main thread holds back stays held
// back.

#include <functional>
#include <stop_token>
#include <thread>

namespace qfw {

// Starts body on a new thread with every signal blocked; the thread is asked
// to stop and joined when the returned object goes.
std::jthread StartSignalFreeThread(std::function<void(std::stop_token)> body);

}  // namespace qfw

#pragma once
// A word of a command line the user is told to run, written so that a
// shell takes it as one word as it is: "my backups.bin" becomes
// 'my backups.bin', and a quote inside it '\''.

#include <string>
#include <string_view>

namespace qfw::cli {

std::string ShellWord(std::string_view word);

}  // namespace qfw::cli

#pragma once
// Runs a program as a child process with standard input from /dev/null and
// its output captured, and extra environment variables.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qfw::cli::test {

struct ProcessResult {
  int exitCode = -1;    // -1 when the process did not exit by itself
  int termSignal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A child process under way; its output goes to files in the scratch folder.
struct RunningProcess {
  pid_t pid = 0;
  std::string outFile;
  std::string errFile;
};

// scratch: a folder for the captured output; name: tells the output files
// of processes that run at the same time apart.
inline RunningProcess StartProcess(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& scratch,
                                   const std::map<std::string, std::string>& environment = {},
                                   const std::string& name = "") {
  RunningProcess process{.outFile = (scratch / ("stdout" + name + ".txt")).string(),
                         .errFile = (scratch / ("stderr" + name + ".txt")).string()};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, process.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, process.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!environment.contains(text.substr(0, text.find('=')))) envStrings.push_back(text);
  }
  for (const auto& [key, value] : environment) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  if (posix_spawn(&process.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) process.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return process;
}

inline ProcessResult WaitForProcess(const RunningProcess& process) {
  ProcessResult result;
  if (process.pid == 0) return result;
  int status = 0;
  ::waitpid(process.pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = Slurp(process.outFile);
  result.err = Slurp(process.errFile);
  return result;
}

inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& scratch,
                                const std::map<std::string, std::string>& environment = {}) {
  return WaitForProcess(StartProcess(program, args, scratch, environment));
}

}  // namespace qfw::cli::test

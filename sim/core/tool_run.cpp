/*
 * Runs an external tool in a child process, feeds it input and collects its output until it ends
 * or its time is up. RunTool finds the tool, prepares its arguments and environment, forks, writes
 * the input, then reads the output and waits for the exit under one shared deadline. A failure
 * before the child exists returns a result with `ran` still false, and Problem turns an
 * unsuccessful result into one line of text.
 */
#include "sim/core/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace sim {
namespace {

constexpr std::size_t kMaxOutput = 64 * 1024;

// The environment of a tool: the simulator's own, with mtools told to accept any
// geometry and to read no user configuration that could change what it writes, and the
// C locale and UTC so that what it writes does not depend on the host's settings.
std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // MTOOLS and LC_ drop whole families of variables, while LANG= and TZ= match just those names.
    // Inherited values must go before the fixed ones are added, since with duplicates it is up to
    // the tool which one counts.
    if (text.rfind("MTOOLS", 0) == 0 || text.rfind("LC_", 0) == 0 || text.rfind("LANG=", 0) == 0 ||
        text.rfind("TZ=", 0) == 0)
      continue;
    environment.push_back(std::move(text));
  }
  environment.push_back("MTOOLS_SKIP_CHECK=1");
  environment.push_back("MTOOLSRC=/dev/null");
  environment.push_back("LC_ALL=C");
  environment.push_back("TZ=UTC0");
  return environment;
}

// The pointers borrow the strings' own storage, so `texts` must outlive them and stay unchanged.
// The final null ends the list, as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void RunChild(int input_fd, int output_fd, const std::string& path, char** argv, char** envp,
                           std::uint64_t max_file_bytes) {
  // dup2 leaves close-on-exec off on the copies, so the standard streams survive the exec while
  // the pipe descriptors made with O_CLOEXEC close.
  dup2(input_fd, STDIN_FILENO);
  dup2(output_fd, STDOUT_FILENO);
  dup2(output_fd, STDERR_FILENO);
  if (max_file_bytes != UINT64_MAX) {
    rlimit limit{max_file_bytes, max_file_bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // An ignored signal stays ignored across exec. With the default action restored, a tool that
  // exceeds the file size limit is ended by the signal.
  signal(SIGXFSZ, SIG_DFL);
  execve(path.c_str(), argv, envp);
  // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
  // the parent, which exit would run and flush a second time.
  _exit(127);
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    // Writing stops quietly on an error, for example when the tool closed its input early; its
    // exit status then tells the outcome.
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

// Reads the child's output until it closes it or the deadline passes; false on timeout.
bool ReadOutput(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  char buffer[4096];
  for (;;) {
    // The time left is worked out again on each pass, so neither signals nor a slow trickle of
    // output extends the deadline. Less than a whole millisecond rounds to 0 and counts as a
    // timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll error is treated like closed output; the wait loop in RunTool still holds the child
    // to the deadline.
    if (ready <= 0) return ready == 0 ? false : true;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    // Output beyond the cap is still read and thrown away, because a full pipe would block the
    // child.
    if (output.size() < kMaxOutput) output.append(buffer, std::min<std::size_t>(got, kMaxOutput - output.size()));
  }
}

}  // namespace

std::string FindTool(const std::string& tool) {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream stream(path);
    for (std::string folder; std::getline(stream, folder, ':');)
      if (!folder.empty()) folders.push_back(folder);
  }
  // These come after the PATH folders, so a tool found on PATH wins.
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) folders.emplace_back(folder);
  for (const std::string& folder : folders) {
    std::string candidate = folder + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string ToolResult::Problem(const std::string& tool) const {
  if (!ran) return tool + " could not be run (is it installed? scripts/install-deps installs it)";
  if (timed_out) return tool + " did not finish in time";
  std::string last;
  std::stringstream stream(output);
  for (std::string line; std::getline(stream, line);)
    if (!line.empty()) last = line;
  std::string text = tool + " failed (exit status " + std::to_string(exit_code) + ")";
  return last.empty() ? text : text + ": " + last;
}

ToolResult RunTool(const std::vector<std::string>& arguments, const ToolLimits& limits) {
  ToolResult result;
  if (arguments.empty()) return result;
  std::string path = FindTool(arguments[0]);
  if (path.empty()) return result;
  std::vector<std::string> argv_texts = arguments;
  std::vector<std::string> environment = ToolEnvironment();
  // Both lists are built before the fork because the child must not allocate memory before its
  // exec.
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(environment);

  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return result;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return result;
  }
  pid_t child = fork();
  if (child == 0) RunChild(input[0], output[1], path, argv.data(), envp.data(), limits.max_file_bytes);
  // The parent gives up the child's ends. While it held output[1], reading would not reach the end
  // of the output even after the child exited.
  close(input[0]);
  close(output[1]);
  if (child < 0) {
    close(input[1]);
    close(output[0]);
    return result;
  }
  // The input is small (a partition script): the pipe holds it while the child starts.
  struct sigaction ignore_pipe {};
  struct sigaction previous {};
  ignore_pipe.sa_handler = SIG_IGN;
  // If the tool exits without reading, the write now fails with an error instead of killing the
  // simulator. The child was forked earlier and does not inherit this setting.
  sigaction(SIGPIPE, &ignore_pipe, &previous);
  WriteAll(input[1], limits.input);
  // Closing the pipe gives the tool the end of its input; one that reads to the end would
  // otherwise keep waiting.
  close(input[1]);
  sigaction(SIGPIPE, &previous, nullptr);

  auto deadline = std::chrono::steady_clock::now() + limits.time;
  bool finished = ReadOutput(output[0], deadline, result.output);
  close(output[0]);
  int status = 0;
  // A child that closed its output may still run: it gets the rest of the time.
  while (finished) {
    pid_t waited = waitpid(child, &status, WNOHANG);
    if (waited == child || (waited < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) finished = false;
    if (finished) usleep(1000);
  }
  // Covers a timeout in either loop. SIGKILL cannot be caught, so the blocking wait that follows
  // collects the child and leaves no zombie.
  if (!finished) {
    kill(child, SIGKILL);
    result.timed_out = true;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // 127 is what RunChild exits with when execve fails, so a tool that itself exits with 127 is
  // also reported as not run.
  result.ran = !(WIFEXITED(status) && WEXITSTATUS(status) == 127 && !result.timed_out);
  // A normal exit keeps its status; death by signal gives 128 plus its number, so SIGKILL (9)
  // reads as 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return result;
}

}  // namespace sim

// The receive path of a serial line through a pty, without the screen: a child writes a
// stream into the master as fast as the line takes it; this process reads it through
// SerialLine and TtyBackend the way the terminal loop does (wait, count, XOFF when fewer
// than 128 bytes are free, read what is waiting). In "ack" mode it also writes one byte back
// for every 128 received, as an XMODEM receiver does. Reports CPU seconds per MiB of the
// reading process and the XOFFs it would have sent.
//
// usage: serial_line MiB stream|ack
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/serial/serial_line.h"
#include "platform/serial/tty_backend.h"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The far end: writes total bytes of text, swallowing whatever comes back.
[[noreturn]] void far_end(int master, std::size_t total) {
  std::string block;
  for (int i = 0; block.size() < 65536; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%07d the quick brown fox jumps over the lazy dog 0123456789\r\n", i);
    block += line;
  }
  std::size_t sent = 0;
  char sink[4096];
  while (sent < total) {
    pollfd p{master, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 5000) <= 0) _exit(2);
    if (p.revents & POLLIN) (void)!read(master, sink, sizeof sink);
    if (p.revents & POLLOUT) {
      std::size_t at = sent % block.size();
      std::size_t n = std::min(block.size() - at, total - sent);
      ssize_t w = write(master, block.data() + at, n);
      if (w > 0) sent += static_cast<std::size_t>(w);
    }
  }
  // Keep the master open (and drained) until the reader has everything.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) _exit(0);
    if (read(master, sink, sizeof sink) <= 0) _exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MiB stream|ack\n", argv[0]);
    return 2;
  }
  const std::size_t total = static_cast<std::size_t>(std::atof(argv[1]) * 1048576);
  const bool ack = std::strcmp(argv[2], "ack") == 0;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  std::string path = ptsname(master);

  vox::SerialLine line([&](int) { return std::make_unique<vox::TtyBackend>(path); });
  line.open("COM1:9600,N,8,1");
  pid_t child = fork();
  if (child == 0) far_end(master, total);

  double c0 = cpu_seconds(), t0 = now_seconds();
  std::size_t got = 0, since_ack = 0, xoffs = 0;
  unsigned sum = 0;
  while (got < total) {
    vox::WaitSet ws;
    line.add_wait(ws);
    std::vector<pollfd> fds;
    for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
    if (!ws.deadline_ms && poll(fds.data(), fds.size(), 5000) <= 0) break;
    if (line.bytes_waiting() == 0) continue;
    if (line.free_space() < 128) ++xoffs;
    std::string chunk = line.read(line.bytes_waiting());
    for (char c : chunk) sum = sum * 31 + static_cast<unsigned char>(c);
    got += chunk.size();
    if (ack) {
      for (since_ack += chunk.size(); since_ack >= 128; since_ack -= 128) line.write("\x06");
    }
  }
  double cpu = cpu_seconds() - c0, elapsed = now_seconds() - t0;
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  double mib = got / 1048576.0;
  std::printf("%-6s %6.1f MiB  %7.2f MB/s  %6.2f ms CPU per MiB  %6.1f XOFF per MiB  (sum %08x)\n", argv[2], mib,
              got / elapsed / 1e6, cpu * 1000 / mib, xoffs / mib, sum);
  return got < total ? 1 : 0;
}

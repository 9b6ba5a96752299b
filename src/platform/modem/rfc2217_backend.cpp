/*
 * Turns serial-line calls into telnet traffic on a socket line it owns. Incoming wire bytes pass
 * through codec_, which splits them into data for the program, answers for the server and
 * remembered port state, so modem lines and flow holds change only when something reads the
 * socket. Two paths read it: fetch() for the program, and take_in(), which parks decoded data in
 * data_ while open() or send() waits. fetch() therefore empties data_ before it touches the
 * socket, which keeps the bytes in order.
 */
#include "platform/modem/rfc2217_backend.h"

#include <poll.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "platform/base/errors.h"
#include "platform/serial/modem_wait.h"

namespace vox {

namespace {

constexpr std::string_view RFC2217_SCHEME = "rfc2217://";

using TC = TelnetCodec;

// SET-CONTROL values a client sends.
enum : unsigned char {
  CONTROL_NO_FLOW = 1, CONTROL_HARDWARE_FLOW = 3, CONTROL_BREAK_ON = 5, CONTROL_BREAK_OFF = 6,
  CONTROL_DTR_ON = 8, CONTROL_DTR_OFF = 9, CONTROL_RTS_ON = 11, CONTROL_RTS_OFF = 12,
};
// PURGE-DATA: both the remote port's buffers.
constexpr unsigned char PURGE_BOTH = 3;

unsigned char parity_code(char parity) {
  switch (parity) {
    case 'O': return 2;
    case 'E': return 3;
    case 'M': return 4;
    case 'S': return 5;
    default: return 1;
  }
}

}  // namespace

// Only the device side is lowered before comparing, so the scheme constant has to stay in lower
// case.
bool names_rfc2217(std::string_view device) {
  if (device.size() < RFC2217_SCHEME.size()) return false;
  for (std::size_t i = 0; i < RFC2217_SCHEME.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(device[i])) != RFC2217_SCHEME[i]) return false;
  return true;
}

std::optional<SocketTarget> parse_rfc2217_target(std::string_view device, std::string* problem) {
  if (problem) problem->clear();
  if (!names_rfc2217(device)) return std::nullopt;
  std::string as_tcp = "tcp://" + std::string(device.substr(RFC2217_SCHEME.size()));
  std::optional<SocketTarget> t = parse_socket_target(as_tcp, problem);
  if (!t) {
    if (problem) *problem = "expected rfc2217://HOST:PORT";
    return std::nullopt;
  }
  t->text = std::string(device);
  return t;
}

Rfc2217Backend::Rfc2217Backend(SocketTarget target, Clock& clock, Rfc2217Options options, int64_t agree_timeout_ms,
                               int64_t send_timeout_ms)
    : socket_(std::move(target), clock),
      clock_(clock),
      options_(options),
      agree_timeout_ms_(agree_timeout_ms),
      send_timeout_ms_(send_timeout_ms) {}

// out_ is scratch space shared with send(), so each user clears it first. Nothing in it outlives
// one socket_.send call.
void Rfc2217Backend::command(unsigned char cmd, std::string_view value) {
  out_.clear();
  TC::com_port_command(cmd, value, out_);
  socket_.send(out_);
}

void Rfc2217Backend::send_settings(const OpenSpec& spec) {
  const auto speed = static_cast<std::uint32_t>(spec.speed);
  // The speed travels as four bytes, highest first: 9600 is 0x2580 and goes out as 00 00 25 80.
  // The length is passed explicitly because the leading zeros would end a C string.
  const char baud[4] = {char(speed >> 24), char(speed >> 16), char(speed >> 8), char(speed)};
  command(TC::CPC_SET_BAUDRATE, std::string_view(baud, 4));
  command(TC::CPC_SET_DATASIZE, static_cast<unsigned char>(spec.data_bits));
  command(TC::CPC_SET_PARITY, parity_code(spec.parity));
  command(TC::CPC_SET_STOPSIZE, static_cast<unsigned char>(spec.stop_bits));
  // XON/XOFF is the program's own business, never the remote port's.
  command(TC::CPC_SET_CONTROL, options_.rts_cts_flow ? CONTROL_HARDWARE_FLOW : CONTROL_NO_FLOW);
}

void Rfc2217Backend::send_control_lines() {
  command(TC::CPC_SET_CONTROL, dtr_ ? CONTROL_DTR_ON : CONTROL_DTR_OFF);
  // With hardware flow control the remote port moves RTS itself.
  if (!options_.rts_cts_flow) command(TC::CPC_SET_CONTROL, rts_ ? CONTROL_RTS_ON : CONTROL_RTS_OFF);
}

// The socket outlives a close, so negotiation runs only on a new connection; on a kept one codec_
// and data_ carry over from before. Settings and control lines are sent at every open.
void Rfc2217Backend::open(const OpenSpec& spec) {
  socket_.open(spec);
  try {
    if (socket_.take_new_connection()) {
      codec_ = TelnetCodec();
      codec_.act_as_com_port_client();
      data_.clear();
      socket_.send(codec_.opening_requests());
      // Settings sent before the server has agreed to the option would be lost on it.
      const int64_t give_up = clock_.now_ms() + agree_timeout_ms_;
      // Each wait reads and decodes what came, which is what clears the outstanding request. An
      // answer and a timeout both leave the loop, and the check after it treats a missing
      // agreement as a refusal in either case.
      while (codec_.we_asked(TC::OPT_COM_PORT)) {
        const int64_t left = give_up - clock_.now_ms();
        if (left <= 0) break;
        wait_on_socket(left);
      }
      if (!codec_.we_option(TC::OPT_COM_PORT))
        throw DeviceError(ERR_DEVICE_UNAVAILABLE, socket_.device_name() + ": the server has no COM-PORT option (RFC 2217)");
    }
    dtr_ = options_.dtr_on;
    rts_ = spec.raise_rts && options_.rts_on;
    send_settings(spec);
    send_control_lines();
  } catch (const DeviceError&) {
    // A server that refused the option, or a connection that failed on the way, is no
    // line to reopen later without asking again.
    socket_.disconnect();
    throw;
  }
  held_.reset();
  // Recorded only once everything was sent; send() takes from it which modem lines to wait for.
  spec_ = spec;
}

bool Rfc2217Backend::take_in() {
  // The limit is tested before reading, so data_ can pass it by one buffer: at 65535 bytes held,
  // another 16384 may still be added. Bytes beyond that stay in the socket.
  if (data_.size() >= RFC2217_HELD_INPUT) return false;
  char buf[16 * 1024];
  const std::size_t got = socket_.fetch(buf, sizeof buf);
  if (got == 0) return false;
  reply_.clear();
  std::string decoded;
  codec_.decode(std::string_view(buf, got), decoded, reply_);
  data_.append(decoded);
  if (!reply_.empty()) socket_.send(reply_);
  return true;
}

// A negative descriptor skips the poll, yet take_in() still runs. A loss met while reading leaves
// here as a DeviceError, ending whichever wait called it.
void Rfc2217Backend::wait_on_socket(int64_t ms) {
  const int fd = socket_.fd();
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(ms));
  }
  take_in();
}

std::size_t Rfc2217Backend::pending() {
  if (!socket_.is_open()) return 0;
  // An upper bound rather than an exact count: bytes still in the socket may be telnet commands
  // that decode to nothing. A held loss counts as one so that a caller who fetches only when
  // something is pending still comes to collect the error.
  return data_.size() + (held_ ? 1 : 0) + (socket_.vanished() ? 0 : socket_.pending());
}

std::size_t Rfc2217Backend::fetch(char* buf, std::size_t max) {
  if (!socket_.is_open() || max == 0) return 0;
  std::size_t done = data_.take(buf, max);
  if (held_ && done == 0) {
    // Copied and cleared before the throw, so the loss is reported once.
    const DeviceError e = *held_;
    held_.reset();
    throw e;
  }
  if (socket_.vanished()) return done;
  // Wire bytes decode to as many data bytes or fewer: read on while the socket had more.
  while (done < max) {
    char wire[16 * 1024];
    // Reading no more than the room left keeps the decoded bytes within buf. With max 100 and 30
    // bytes taken from data_, at most 70 are read; if 40 arrive and decode to 38, done becomes 68
    // and the short read ends the loop.
    const std::size_t want = std::min(max - done, sizeof wire);
    std::size_t got;
    try {
      got = socket_.fetch(wire, want);
    } catch (const DeviceError& e) {
      // The last data before a loss reaches the program first, the loss right after.
      if (done == 0 && data_.empty()) throw;
      held_ = e;
      return done;
    }
    if (got == 0) break;
    std::string decoded;
    reply_.clear();
    codec_.decode(std::string_view(wire, got), decoded, reply_);
    if (!reply_.empty()) socket_.send(reply_);
    const std::size_t fits = std::min(decoded.size(), max - done);
    std::copy(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(fits), buf + done);
    done += fits;
    data_.append(std::string_view(decoded).substr(fits));
    if (got < want) break;
  }
  return done;
}

std::optional<unsigned> Rfc2217Backend::modem_lines() const {
  const TC::ComPortState& c = codec_.com_port();
  // A server that never told us its lines (a port without them) holds nothing up.
  if (!c.notified_modem) return std::nullopt;
  unsigned up = 0;
  if (c.modem_state & TC::MS_CTS) up |= MODEM_CTS;
  if (c.modem_state & TC::MS_DSR) up |= MODEM_DSR;
  if (c.modem_state & TC::MS_CD) up |= MODEM_CD;
  return up;
}

void Rfc2217Backend::send(std::string_view bytes) {
  if (!socket_.is_open()) throw DeviceError(ERR_BAD_FILE_NUMBER, socket_.device_name() + " is not open");
  if (socket_.vanished()) throw DeviceError(ERR_DEVICE_IO, socket_.device_name() + ": connection lost");
  // The wait is given wait_on_socket as its way of sleeping because the server's notices arrive on
  // the same socket; a plain sleep would never see a line come up.
  const char* down = wait_for_modem_lines(
      spec_, clock_, [this] { return modem_lines(); }, [this](int64_t ms) { wait_on_socket(ms); });
  if (down) throw DeviceError(ERR_DEVICE_TIMEOUT, socket_.device_name() + ": " + down + " is not up");
  // The remote port asked us to hold off: wait for its resume, reading meanwhile.
  const int64_t give_up = clock_.now_ms() + send_timeout_ms_;
  while (codec_.com_port().suspended) {
    const int64_t left = give_up - clock_.now_ms();
    if (left <= 0) throw DeviceError(ERR_DEVICE_TIMEOUT, socket_.device_name() + ": the remote port holds its flow");
    wait_on_socket(left);
  }
  out_.clear();
  codec_.encode(bytes, out_);
  socket_.send(out_);
}

// Blocks the calling thread for the length of the break.
void Rfc2217Backend::send_break() {
  if (!socket_.is_open() || socket_.vanished()) return;
  command(TC::CPC_SET_CONTROL, CONTROL_BREAK_ON);
  // The break is a timed state of the remote line: the off goes out that much later.
  std::this_thread::sleep_for(std::chrono::milliseconds(ticks_to_ms(3)));
  command(TC::CPC_SET_CONTROL, CONTROL_BREAK_OFF);
}

// Speed and stop bits stay as the last open set them; spec_ follows the change so that it keeps
// describing the line.
void Rfc2217Backend::set_frame(char parity, int data_bits) {
  if (!socket_.is_open() || socket_.vanished()) return;
  spec_.parity = parity;
  spec_.data_bits = data_bits;
  command(TC::CPC_SET_DATASIZE, static_cast<unsigned char>(data_bits));
  command(TC::CPC_SET_PARITY, parity_code(parity));
}

std::optional<ControlLines> Rfc2217Backend::control_lines() {
  if (!socket_.is_open() || socket_.vanished()) return std::nullopt;
  // Reports what was last asked for, not what the server confirmed. The last value is false under
  // hardware flow control, matching set_control_lines(), which then ignores the RTS given.
  return ControlLines{dtr_, rts_, !options_.rts_cts_flow};
}

void Rfc2217Backend::set_control_lines(const ControlLines& lines) {
  if (!socket_.is_open() || socket_.vanished()) return;
  dtr_ = lines.dtr;
  if (!options_.rts_cts_flow) rts_ = lines.rts;
  send_control_lines();
}

void Rfc2217Backend::purge() {
  if (!socket_.is_open() || socket_.vanished()) return;
  command(TC::CPC_PURGE_DATA, PURGE_BOTH);
}

void Rfc2217Backend::add_wait(WaitSet& ws) {
  socket_.add_wait(ws);
  // Decoded bytes no longer make the socket readable, so without a deadline already past a waiter
  // could sleep while data or a held loss is ready.
  if (!data_.empty() || held_) ws.add_deadline(0);
}

}  // namespace vox

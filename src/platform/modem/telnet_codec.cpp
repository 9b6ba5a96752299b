#include "platform/modem/telnet_codec.h"

namespace vox {

void TelnetCodec::decode(std::string_view wire, std::string& data, std::string& reply) {
  for (char ch : wire) {
    auto c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Data:
        if (c == IAC) {
          state_ = State::Iac;
          break;
        }
        // Outside binary mode the host sends a bare CR as CR NUL; the NUL is padding.
        if (after_cr_ && c == 0 && !host_binary()) {
          after_cr_ = false;
          break;
        }
        after_cr_ = c == '\r';
        data.push_back(ch);
        break;
      case State::Iac:
        if (c == IAC) {
          after_cr_ = false;
          data.push_back(ch);
          state_ = State::Data;
        } else if (c >= WILL) {
          verb_ = c;
          state_ = State::Option;
        } else if (c == SB) {
          sub_length_ = 0;
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, GA, DM, AYT and the like carry nothing for us
        }
        break;
      case State::Option:
        negotiate(verb_, c, reply);
        state_ = State::Data;
        break;
      case State::Sub:
        if (c == IAC)
          state_ = State::SubIac;
        else
          sub_byte(c);
        break;
      case State::SubIac:
        if (c == SE) {
          subnegotiation_done(reply);
          state_ = State::Data;
        } else {
          if (c == IAC) sub_byte(c);  // a doubled IAC is a 255 inside the subnegotiation
          state_ = State::Sub;
        }
        break;
    }
  }
}

void TelnetCodec::sub_byte(unsigned char c) {
  if (sub_length_ == 0)
    sub_option_ = c;
  else if (sub_length_ == 1)
    sub_first_ = c;
  else if (sub_length_ - 2 < MAX_COM_PORT_VALUE)
    sub_value_[static_cast<std::size_t>(sub_length_ - 2)] = c;
  // Counted only as far as the longest value we read: the rest is dropped as it comes.
  if (sub_length_ < 2 + MAX_COM_PORT_VALUE + 1) ++sub_length_;
}

void TelnetCodec::com_port_notice() {
  const int value_length = sub_length_ - 2;
  ComPortState& c = com_port_;
  switch (sub_first_) {
    case SERVER_OFFSET + CPC_NOTIFY_MODEMSTATE:
      if (value_length != 1) return;
      c.notified_modem = true;
      c.modem_state = sub_value_[0];
      return;
    case SERVER_OFFSET + CPC_NOTIFY_LINESTATE:
      if (value_length == 1) c.line_state = sub_value_[0];
      return;
    case SERVER_OFFSET + CPC_FLOWCONTROL_SUSPEND: c.suspended = true; return;
    case SERVER_OFFSET + CPC_FLOWCONTROL_RESUME: c.suspended = false; return;
    case SERVER_OFFSET + CPC_SET_BAUDRATE:
      if (value_length != 4) return;
      c.baud = std::uint32_t{sub_value_[0]} << 24 | std::uint32_t{sub_value_[1]} << 16 |
               std::uint32_t{sub_value_[2]} << 8 | sub_value_[3];
      ++c.answers;
      return;
    case SERVER_OFFSET + CPC_SET_DATASIZE:
    case SERVER_OFFSET + CPC_SET_PARITY:
    case SERVER_OFFSET + CPC_SET_STOPSIZE:
    case SERVER_OFFSET + CPC_SET_CONTROL:
    case SERVER_OFFSET + CPC_PURGE_DATA:
      ++c.answers;
      return;
    default:
      return;  // a signature, the masks' answers: nothing for us
  }
}

std::string TelnetCodec::opening_requests() {
  std::string out;
  auto ask = [&](unsigned char verb, unsigned char opt) {
    (verb == WILL ? asked_ours_ : asked_theirs_)[opt] = true;
    out += {char(IAC), char(verb), char(opt)};
  };
  ask(WILL, OPT_BINARY);
  ask(DO, OPT_BINARY);
  ask(WILL, OPT_SGA);
  ask(DO, OPT_SGA);
  if (com_port_client_) ask(WILL, OPT_COM_PORT);
  return out;
}

void TelnetCodec::com_port_command(unsigned char command, std::string_view value, std::string& out) {
  out += {char(IAC), char(SB), char(OPT_COM_PORT), char(command)};
  for (char ch : value) {
    out.push_back(ch);
    if (static_cast<unsigned char>(ch) == IAC) out.push_back(ch);
  }
  out += {char(IAC), char(SE)};
}

void TelnetCodec::subnegotiation_done(std::string& reply) {
  if (sub_option_ == OPT_COM_PORT && sub_length_ >= 2 && com_port_client_ && ours_[OPT_COM_PORT]) {
    com_port_notice();
    return;
  }
  // Only the terminal type question gets an answer, and only once we have agreed to it.
  if (sub_length_ < 2 || sub_option_ != OPT_TTYPE || sub_first_ != TTYPE_SEND) return;
  if (!ours_[OPT_TTYPE] || ttype_answers_ >= MAX_TTYPE_ANSWERS) return;
  ++ttype_answers_;
  reply.push_back(char(IAC));
  reply.push_back(char(SB));
  reply.push_back(char(OPT_TTYPE));
  reply.push_back(char(TTYPE_IS));
  reply += terminal_type_;
  reply.push_back(char(IAC));
  reply.push_back(char(SE));
}

void TelnetCodec::send_window_size(std::string& reply) const {
  reply.push_back(char(IAC));
  reply.push_back(char(SB));
  reply.push_back(char(OPT_NAWS));
  for (int v : {COLUMNS, ROWS}) {
    for (unsigned char byte : {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v & 0xFF)}) {
      reply.push_back(char(byte));
      if (byte == IAC) reply.push_back(char(IAC));
    }
  }
  reply.push_back(char(IAC));
  reply.push_back(char(SE));
}

void TelnetCodec::set_terminal_type(std::string_view name) {
  std::string kept;
  for (char c : name) {
    if (kept.size() >= MAX_TERMINAL_TYPE) break;
    if (c > ' ' && c < 127) kept.push_back(c);
  }
  terminal_type_ = kept.empty() ? "DUMB" : kept;
}

void TelnetCodec::negotiate(unsigned char verb, unsigned char opt, std::string& reply) {
  auto answer = [&](unsigned char v) {
    reply.push_back(char(IAC));
    reply.push_back(char(v));
    reply.push_back(char(opt));
  };
  // Answers go out only when the state changes (or for a refusal, a bounded number of
  // times), never to confirm what already holds, and each side of an option has a budget
  // of answers for the call: that is what keeps negotiation finite whatever the host does.
  auto request = [&](bool& on, std::uint8_t& refusals, std::uint8_t& answers, bool agree,
                     unsigned char yes, unsigned char no) {
    if (on || answers >= MAX_ANSWERS) return false;
    if (agree) {
      on = true;
      ++answers;
      answer(yes);
      return true;
    }
    if (refusals < MAX_REFUSALS) {
      ++refusals;
      ++answers;
      answer(no);
    }
    return false;
  };
  auto withdraw = [&](bool& on, std::uint8_t& answers, unsigned char ack) {
    if (!on) return;
    on = false;
    if (answers >= MAX_ANSWERS) return;
    ++answers;
    answer(ack);
  };
  // The answer to a request of ours is taken as it is, and not answered again.
  std::array<bool, 256>& asked = verb == WILL || verb == WONT ? asked_theirs_ : asked_ours_;
  if (asked[opt]) {
    asked[opt] = false;
    (verb == WILL || verb == WONT ? theirs_ : ours_)[opt] = verb == WILL || verb == DO;
    return;
  }
  switch (verb) {
    case WILL:
      request(theirs_[opt], refused_theirs_[opt], answers_theirs_[opt], host_may(opt), DO, DONT);
      break;
    case DO:
      // The window size follows our agreement at once; the host has nothing to ask.
      if (request(ours_[opt], refused_ours_[opt], answers_ours_[opt], we_accept(opt), WILL, WONT) &&
          opt == OPT_NAWS)
        send_window_size(reply);
      break;
    case WONT: withdraw(theirs_[opt], answers_theirs_[opt], DONT); break;
    case DONT: withdraw(ours_[opt], answers_ours_[opt], WONT); break;
  }
}

void TelnetCodec::encode(std::string_view data, std::string& out) const {
  const bool binary = we_binary();
  out.reserve(out.size() + data.size() + data.size() / 16 + 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    auto c = static_cast<unsigned char>(data[i]);
    out.push_back(data[i]);
    if (c == IAC) {
      out.push_back(data[i]);
    } else if (c == '\r' && !binary) {
      // CR LF stays as it is; any other CR becomes CR NUL. A CR at the end of one write
      // and an LF at the start of the next become CR NUL LF, which the host still reads
      // back as CR LF.
      if (i + 1 >= data.size() || data[i + 1] != '\n') out.push_back('\0');
    }
  }
}

}  // namespace vox

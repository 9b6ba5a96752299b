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
        // We agree to no option that has subnegotiation, so its contents are skipped.
        if (c == IAC) state_ = State::SubIac;
        break;
      case State::SubIac:
        state_ = c == SE ? State::Data : State::Sub;
        break;
    }
  }
}

void TelnetCodec::negotiate(unsigned char verb, unsigned char opt, std::string& reply) {
  auto answer = [&](unsigned char v) {
    reply.push_back(char(IAC));
    reply.push_back(char(v));
    reply.push_back(char(opt));
  };
  // Answers go out only when the state changes (or for a refusal, a bounded number of
  // times), never to confirm what already holds: that is what keeps negotiation finite.
  auto request = [&](bool& on, std::uint8_t& refusals, bool agree, unsigned char yes,
                     unsigned char no) {
    if (on) return;
    if (agree) {
      on = true;
      answer(yes);
    } else if (refusals < MAX_REFUSALS) {
      ++refusals;
      answer(no);
    }
  };
  auto withdraw = [&](bool& on, unsigned char ack) {
    if (!on) return;
    on = false;
    answer(ack);
  };
  switch (verb) {
    case WILL: request(theirs_[opt], refused_theirs_[opt], host_may(opt), DO, DONT); break;
    case DO: request(ours_[opt], refused_ours_[opt], we_accept(opt), WILL, WONT); break;
    case WONT: withdraw(theirs_[opt], DONT); break;
    case DONT: withdraw(ours_[opt], WONT); break;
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

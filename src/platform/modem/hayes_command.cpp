/*
 * Collects a command line one character at a time and then splits it into commands.
 * CommandLineEditor::feed waits for "AT", gathers the body and reports when it is finished; line()
 * keeps that text until the next "AT" or clear(), and the caller passes it to parse_command_line.
 * The parser only builds a list and does not check which commands or registers exist; a malformed
 * line gives no list at all, so no part of it runs.
 */
#include "platform/modem/hayes_command.h"

#include <cctype>

namespace vox {

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at pos; values that do not fit a register still read as large.
std::optional<int> read_number(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || !is_digit(s[pos])) return std::nullopt;
  long v = 0;
  while (pos < s.size() && is_digit(s[pos])) {
    // Digits after the sixth significant one are skipped but not added: "1234567" gives 123456,
    // which fits an int, and pos still ends after the last digit.
    if (v < 100000) v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  return static_cast<int>(v);
}

}  // namespace

CommandLineEditor::Event CommandLineEditor::feed(char c, const ModemSettings& settings) {
  const char cr = static_cast<char>(settings.s[S_CR_CHAR]);
  const bool backspace = c == static_cast<char>(settings.s[S_BS_CHAR]) || c == 127;
  switch (state_) {
    case State::Idle:
      if (upper(c) == 'A') state_ = State::GotA;
      return Event::None;
    case State::GotA:
      if (upper(c) == 'T') {
        state_ = State::Body;
        line_.clear();
        overflow_ = false;
      } else if (c == '/') {
        state_ = State::Idle;
        return Event::Repeat;
      } else if (upper(c) != 'A') {
        state_ = State::Idle;
      }
      return Event::None;
    case State::Body:
      // The line end and the backspace are tested before the control character filter, which would
      // otherwise swallow them when they are below 32.
      if (c == cr) {
        state_ = State::Idle;
        return Event::Line;
      }
      if (backspace) {
        // Backspacing over the T takes the line back to just its A.
        if (line_.empty())
          state_ = State::GotA;
        else
          line_.pop_back();
        return Event::None;
      }
      if (static_cast<unsigned char>(c) < 32) return Event::None;  // ignored, as modems do
      // Once set, the flag stays even if backspacing shortens the line, because a character has
      // already been lost.
      if (line_.size() < MAX_LINE)
        line_.push_back(c);
      else
        overflow_ = true;
      return Event::None;
  }
  return Event::None;
}

void CommandLineEditor::clear() {
  state_ = State::Idle;
  line_.clear();
  overflow_ = false;
}

std::optional<std::vector<HayesCommand>> parse_command_line(std::string_view body) {
  std::vector<HayesCommand> out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    char c = upper(body[pos]);
    if (c == ' ') {
      ++pos;
      continue;
    }
    HayesCommand cmd;
    ++pos;
    if (c == '&') {
      if (pos >= body.size() || !std::isalpha(static_cast<unsigned char>(body[pos])))
        return std::nullopt;
      cmd.name = std::string("&") + upper(body[pos++]);
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      cmd.name = std::string(1, c);
    } else {
      return std::nullopt;
    }
    if (cmd.name == "D") {
      // The rest of the line is the number; a leading T (tone) or P (pulse) says how to
      // dial it and is not part of it.
      std::string_view rest = body.substr(pos);
      // Blanks before the T or P go with it, so " T555" gives "555"; without either letter the
      // rest is kept whole, blanks included.
      std::size_t first = rest.find_first_not_of(' ');
      if (first != std::string_view::npos && (upper(rest[first]) == 'T' || upper(rest[first]) == 'P'))
        rest = rest.substr(first + 1);
      cmd.dial = std::string(rest);
      out.push_back(std::move(cmd));
      return out;
    }
    if (cmd.name == "S") {
      auto reg = read_number(body, pos);
      if (!reg) return std::nullopt;
      cmd.reg = *reg;
      if (pos < body.size() && body[pos] == '?') {
        cmd.op = '?';
        ++pos;
      } else if (pos < body.size() && body[pos] == '=') {
        cmd.op = '=';
        ++pos;
        // "S7=" with no digits reads as 0.
        cmd.value = read_number(body, pos).value_or(0);
      }
    } else {
      cmd.number = read_number(body, pos);
    }
    out.push_back(std::move(cmd));
  }
  return out;
}

}  // namespace vox

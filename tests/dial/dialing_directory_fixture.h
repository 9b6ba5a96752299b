#pragma once
// A terminal with the dialing directory one key away, and directory files built by hand.
#include <map>
#include <string>

#include "core/constants.h"
#include "dial/dial_entry.h"
#include "sim/terminal_fixture.h"

namespace vox::sim {

// Records built by hand from the layout, independent of the encoder.
inline std::string int16(int v) {
  const auto u = static_cast<unsigned>(v) & 0xFFFF;
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

inline std::string blank_record_bytes() {
  return std::string(24, '-') + std::string(22, ' ') + "- --- --- ----" + int16(14) + " 300E71NN" +
         int16(0) + std::string(26, '/') + "   " + int16(0) + std::string(24, '\0');
}

inline std::string special_bytes(const std::string& text) {
  return std::string(24, ' ') + std::string(36 - text.size(), ' ') + text + int16(static_cast<int>(text.size())) +
         std::string(9, ' ') + int16(0) + std::string(26, ' ') + "   " + int16(0) + std::string(24, '\0');
}

// Record 1: the marker where a name goes, the rest as an empty special record.
inline std::string header_bytes() { return "INITIALIII" + std::string(14, ' ') + special_bytes("").substr(24); }

// Record n (from 1) of a file's bytes.
inline std::string record_at(const std::string& file, int n) { return file.substr((n - 1) * 128, 128); }

// Alt-D and the keys, run until nothing is left to happen. Every key of a scenario is
// scripted before it runs: running again would start a new terminal loop.
inline void run_directory(Sim& s, const std::string& keys = "") {
  s.keys.key(keycode::ALT_D);
  s.keys.type(keys);
  s.run_terminal();
}

// The line entry n shows on the page.
inline std::string entry_line(int n, const std::string& name, const std::string& number,
                              const std::string& rest = " 300-E-7-1    N    N    N     N") {
  std::string line = (n < 10 ? " " : "") + std::to_string(n) + "-" + name;
  line.resize(29, ' ');
  return line + std::string(14 - number.size(), ' ') + number + "   " + rest;
}

// A good directory: the special strings given, these entries, the rest blank.
inline void make_directory(Sim& s, const std::map<int, DialEntry>& entries, const std::string& dial = "ATDT",
                           const std::string& plus = "", const std::string& minus = "") {
  std::string f = directory_header().encode() + special_record(dial).encode() + special_record(plus).encode() +
                  special_record(minus).encode();
  for (int n = 1; n <= 60; ++n) {
    auto it = entries.find(n);
    f += (it == entries.end() ? blank_dial_entry() : it->second).encode();
  }
  s.dir.write("voxline.dir", f);
}

// The line a blank entry n shows on the page.
inline std::string blank_line(int n) { return entry_line(n, std::string(24, '-'), "- --- --- ----"); }

struct DirectoryFixture : TerminalFixture {
  // Alt-D in terminal mode, then the keys, run until nothing is left to happen.
  void open(const std::string& keys = "") { run_directory(sim, keys); }
  std::string file() const { return sim.dir.read("voxline.dir"); }
  DialEntry record(int n) const { return DialEntry::decode(record_at(file(), n)); }
  DialEntry entry(int n) const { return record(n + 4); }  // entries follow the four special records
  void make_directory(const std::map<int, DialEntry>& entries, const std::string& dial = "ATDT",
                      const std::string& plus = "", const std::string& minus = "") {
    sim::make_directory(sim, entries, dial, plus, minus);
  }
  bool highlighted(int row, int column) const { return sim.screen.cell(row, column).fg == p.st.applied.hi_color; }
  bool reversed(int row, int column) const {
    const Cell& c = sim.screen.cell(row, column);
    return c.fg == p.st.applied.bg_color && c.bg == p.st.applied.fg_color;
  }
};

// An entry as a user would set one up.
inline DialEntry sample_entry(const std::string& name, const std::string& number) {
  DialEntry e = blank_dial_entry();
  e.set_name(name);
  e.set_number(number);
  return e;
}

}  // namespace vox::sim

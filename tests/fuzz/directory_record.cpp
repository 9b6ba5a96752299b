// Fuzz target: one 128-byte record of voxline.dir as found on the disk (a damaged or foreign
// file). Decoding never fails; every field keeps its width and every count its range, and
// what decodes encodes back to a record that decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dial/dial_entry.h"
#include "dial/dialing_directory.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vox;
  // Short records are what a file cut off in the middle gives: the rest reads as NULs.
  std::string record(fuzz::text_of(data, size).substr(0, DIRECTORY_RECORD_SIZE));
  record.resize(DIRECTORY_RECORD_SIZE, '\0');
  const DialEntry e = DialEntry::decode(record);
  if (e.name.size() != DialEntry::NAME_WIDTH || e.number.size() != DialEntry::NUMBER_WIDTH ||
      e.baud.size() != DialEntry::BAUD_WIDTH || e.strip_spec.size() != DialEntry::STRIP_SPEC_WIDTH ||
      e.pacing_chars.size() != DialEntry::PACING_WIDTH || e.spare.size() != DialEntry::SPARE_WIDTH)
    std::abort();
  if (e.number_length < 0 || e.number_length > DialEntry::NUMBER_WIDTH) std::abort();
  if (e.strip_count < 0 || e.strip_count > DialEntry::MAX_STRIP_PAIRS) std::abort();
  if (e.pacing_length < 0 || e.pacing_length > DialEntry::PACING_WIDTH) std::abort();
  if (e.significant_number().size() > DialEntry::NUMBER_WIDTH) std::abort();
  if (e.pacing().size() > DialEntry::PACING_WIDTH) std::abort();
  const std::string encoded = e.encode();
  if (encoded.size() != DIRECTORY_RECORD_SIZE) std::abort();
  if (DialEntry::decode(encoded).encode() != encoded) std::abort();
  // What the directory page and the dialler make of it.
  (void)shown_number(e);
  (void)is_directory_header(e);
  if (auto pairs = strip_spec_pairs(e.strip_spec); pairs && (*pairs < 0 || *pairs > 26 / 8 + 1)) std::abort();
  (void)answer_number(e.baud);
  // The speed the line opens at: the whole one kept in the spare bytes, or the field's.
  if (e.speed().size() > DialEntry::SPEED_ANSWER_WIDTH) std::abort();
  DialEntry again = e;
  again.set_baud(e.speed());
  if (again.speed() != e.speed() && e.speed().size() > static_cast<std::size_t>(DialEntry::BAUD_WIDTH)) std::abort();
  return 0;
}

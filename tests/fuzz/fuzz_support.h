#pragma once
// Small helpers shared by the fuzz targets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vox::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first NUL: the part before and the part after (empty when none).
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view in) {
  const std::size_t at = in.find('\0');
  if (at == std::string_view::npos) return {in, {}};
  return {in.substr(0, at), in.substr(at + 1)};
}

}  // namespace vox::fuzz

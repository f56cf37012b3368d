#pragma once
// One column of a fact table (device/chip_family.h, device/flash_kind.h) as
// an array indexed like the table, for the places that want a single fact
// by index.

#include <array>
#include <cstddef>

namespace qfw {

template <typename Row, std::size_t N, typename Column>
constexpr std::array<Column, N> ColumnOf(const std::array<Row, N>& rows, Column Row::*column) {
  std::array<Column, N> values{};
  for (std::size_t i = 0; i < N; ++i) values[i] = rows[i].*column;
  return values;
}

}  // namespace qfw

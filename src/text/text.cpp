/*
 * Builds fixed-width cells and range-checked numbers as byte strings.
 */
#include "text/text.h"

#include "system/failure.h"

namespace arrivo {

std::string padToWidth(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  std::string cell(text);
  cell.append(width - text.size(), ' ');
  return cell;
}

std::string formatNumber(std::int64_t number) {
  // The range keeps the result between two bytes (" 0") and eight (" 9999999").
  if (number < 0 || number > 9'999'999) fail("number out of range: " + std::to_string(number));
  std::string out(1, ' ');
  out += std::to_string(number);
  return out;
}

}  // namespace arrivo

#include "text/text.h"

#include "system/failure.h"

namespace arrivo {

int compareText(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Text padToWidth(std::string_view text, std::size_t width) {
  if (text.size() >= width) return Text(text.substr(0, width));
  Text cell(text);
  cell.append(width - text.size(), ' ');
  return cell;
}

Text formatNumber(std::int64_t number) {
  if (number < 0 || number > 9'999'999) fail("number out of range: " + std::to_string(number));
  Text out(1, ' ');
  out += std::to_string(number);
  return out;
}

}  // namespace arrivo

#include "text/text.h"

#include "system/failure.h"

namespace arrivo {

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

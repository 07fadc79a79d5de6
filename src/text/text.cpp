#include "text/text.h"

#include "text/failure.h"

namespace arrivo {

int compareText(std::string_view a, std::string_view b) {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Text fieldText(const unsigned char* field, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (field[i] == 0) return Text(reinterpret_cast<const char*>(field), i);
  }
  fail("field of " + std::to_string(size) + " bytes holds no NUL byte");
}

Text padToWidth(std::string_view text, std::size_t width) {
  if (text.size() >= width) return Text(text.substr(0, width));
  Text cell(text);
  cell.append(width - text.size(), ' ');
  return cell;
}

Text formatNumber(std::int64_t number) {
  if (number < 0 || number > 9'999'999) fail("number out of range: " + std::to_string(number));
  return " " + std::to_string(number);
}

}  // namespace arrivo

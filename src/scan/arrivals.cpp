#include "scan/arrivals.h"

#include <cstring>

#include "scan/work_files.h"
#include "text/quoted_file.h"
#include "text/text.h"

namespace arrivo {

namespace {

// The list's lines of a work file come in one read, as the scan writes them.
static_assert(kListRows * (kQuotedLineFrame + kNameWidth) <= kInputBlockSize);

// Fills one column from its work file: row k gets the k-th value, and rows
// past the end of the file keep their NUL bytes.
template <std::size_t Width>
void loadColumn(ArrivalsList& list, std::size_t column, std::array<char, Width> ArrivalsRow::*cell) {
  InputFile file = openWorkFile(column);
  for (ArrivalsRow& row : list.rows) {
    if (atEndOfFile(file)) continue;
    const std::string value = padToWidth(readQuotedValue(file), Width);
    std::memcpy((row.*cell).data(), value.data(), Width);
  }
  closeFile(file);
}

}  // namespace

bool rowInUse(const ArrivalsRow& row) {
  return compareText(std::string_view(row.name.data(), row.name.size()), "  ") > 0;
}

ArrivalsList loadArrivalsList() {
  ArrivalsList list;
  loadColumn(list, 0, &ArrivalsRow::name);
  loadColumn(list, 1, &ArrivalsRow::city);
  loadColumn(list, 2, &ArrivalsRow::firstCall);
  return list;
}

}  // namespace arrivo

#include "scan/arrivals.h"

#include <cstring>

#include "scan/work_files.h"
#include "text/quoted_file.h"
#include "text/text.h"

namespace arrivo {

namespace {

// Fills one column from its work file: row k gets the k-th value, and rows
// past the end of the file keep their NUL bytes.
template <std::size_t Width>
void loadColumn(ArrivalsList& list, const char* fileName, std::array<char, Width> ArrivalsRow::*cell) {
  InputFile file = openForReading(fileName);
  for (ArrivalsRow& row : list.rows) {
    if (atEndOfFile(file)) continue;
    const Text value = padToWidth(readQuotedValue(file), Width);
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
  loadColumn(list, kWorkFiles[0], &ArrivalsRow::name);
  loadColumn(list, kWorkFiles[1], &ArrivalsRow::city);
  loadColumn(list, kWorkFiles[2], &ArrivalsRow::firstCall);
  return list;
}

}  // namespace arrivo

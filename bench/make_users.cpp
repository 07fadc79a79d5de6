// Writes a user file of made-up users for the benchmark:
//
//   make_users USERS.DAT [records] [all-new|all-old|mix]
//
// records defaults to 32767, the most a user file may hold. "all-new" gives
// every user a first call in 1994 from April on, so with a since date of
// 04/01/94 every user is written to the work files: the heaviest run.
// "all-old" gives every first call in 1988 to 1993: nobody is new, and the
// scan only reads. "mix" spreads the first calls over 1988 to 1995, about a
// fifth of them new. Names, cities and aliases vary in length; some cities
// hold a comma. Prints the number of users new since 04/01/94.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scan/user_file.h"

namespace {

void putField(arrivo::UserRecord& record, arrivo::UserField field, const std::string& value) {
  std::size_t length = value.size() < field.size ? value.size() : field.size - 1;
  std::memcpy(record.bytes.data() + field.offset, value.data(), length);
  record.bytes[field.offset + length] = 0;
}

std::string twoDigits(int number) {
  std::string text = std::to_string(number % 100);
  return text.size() < 2 ? "0" + text : text;
}

enum class Kind { allNew, allOld, mix };

struct Date {
  int month;
  int day;
  int year;
};

Date firstCall(long k, Kind kind) {
  const int day = 1 + static_cast<int>((k / 12) % 28);
  if (kind == Kind::allNew) return {4 + static_cast<int>(k % 9), day, 94};
  const int years = kind == Kind::allOld ? 6 : 8;
  return {1 + static_cast<int>(k % 12), day, 88 + static_cast<int>((k / 7) % years)};
}

// On or after 04/01/94; every year here is in the 1900s.
bool isNew(Date date) { return date.year > 94 || (date.year == 94 && date.month >= 4); }

std::string dateText(Date date) {
  return twoDigits(date.month) + "/" + twoDigits(date.day) + "/" + twoDigits(date.year);
}

arrivo::UserRecord makeUser(long k, Date date) {
  static const char* const kFirst[] = {"Ann", "Bartholomew", "Cy", "Dolores", "Ed", "Francesca", "Gus"};
  static const char* const kLast[] = {"Lee", "Montgomery-Smythe", "Ng", "Quill", "Vanderhoeven", "Ott"};
  static const char* const kCity[] = {"Little Rock, AR", "Hope", "Dover, DE", "Truth or Consequences, NM",
                                      "Ely", "Walla Walla, WA"};
  arrivo::UserRecord record;
  // The bytes never read are not NUL, as in a real user file.
  record.bytes.fill(0x5a);
  std::string number = std::to_string(k);
  putField(record, arrivo::kRealName, std::string(kFirst[k % 7]) + " " + kLast[k % 6] + " " + number);
  putField(record, arrivo::kCity, kCity[(k / 3) % 6]);
  putField(record, arrivo::kFirstCall, dateText(date));
  putField(record, arrivo::kAlias, "Caller" + number);
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s FILE [records] [all-new|all-old|mix]\n", argv[0]);
    return 2;
  }
  long records = argc > 2 ? std::strtol(argv[2], nullptr, 10) : arrivo::kMaxRecords;
  const std::string name = argc > 3 ? argv[3] : "all-new";
  if (records < 0 || (name != "all-new" && name != "all-old" && name != "mix")) {
    std::fprintf(stderr, "%s: records must be 0 or more, kind all-new, all-old or mix\n", argv[0]);
    return 2;
  }
  const Kind kind = name == "all-new" ? Kind::allNew : name == "all-old" ? Kind::allOld : Kind::mix;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  long selected = 0;
  for (long k = 1; k <= records; ++k) {
    const Date date = firstCall(k, kind);
    if (isNew(date)) ++selected;
    arrivo::UserRecord record = makeUser(k, date);
    if (std::fwrite(record.bytes.data(), record.bytes.size(), 1, out) != 1) {
      std::perror(argv[1]);
      return 1;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%ld\n", selected);
  return 0;
}

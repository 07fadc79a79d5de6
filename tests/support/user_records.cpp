/*
 * Builds user-file images in memory by laying text over records of filler, so bytes that no field
 * writes keep the filler. The numbered-user helpers produce TestUser lists, which userFileBytes
 * turns into consecutive records. No state is kept between calls.
 */
#include "support/user_records.h"

#include <stdexcept>

namespace arrivo::test {

namespace {

constexpr std::size_t kRecord = 256;

void putField(std::string& record, std::size_t offset, std::size_t size, const std::string& value) {
  if (value.size() > size)
    throw std::invalid_argument("\"" + value + "\" is longer than its field of " + std::to_string(size) + " bytes");
  record.replace(offset, value.size(), value);
  // An 8-character date in the 9-byte field at 100 gets its NUL at offset 108; a 9-character one
  // gets none, as the NUL would land outside the field.
  if (value.size() < size) record[offset + value.size()] = '\0';
}

}  // namespace

std::string userRecordBytes(const TestUser& user, char filler) {
  std::string record(kRecord, filler);
  putField(record, 0, 31, user.realName);
  putField(record, 47, 31, user.city);
  putField(record, 100, 9, user.firstCall);
  putField(record, 200, 31, user.alias);
  return record;
}

std::string userFileBytes(const std::vector<TestUser>& users, char filler) {
  std::string bytes;
  bytes.reserve(users.size() * kRecord);
  for (const TestUser& user : users) bytes += userRecordBytes(user, filler);
  return bytes;
}

std::string fullField(std::size_t size, char letter) { return std::string(size, letter); }

TestUser numberedTestUser(int k, std::string firstCall) {
  return {"Real " + std::to_string(k), "City " + std::to_string(k), std::move(firstCall), "Alias " + std::to_string(k)};
}

std::vector<TestUser> numberedTestUsers(int count, const std::string& firstCall) {
  // The lambda selects the std::function overload; its reference to firstCall is used only during
  // this call.
  return numberedTestUsers(count, [&firstCall](int) { return firstCall; });
}

std::vector<TestUser> numberedTestUsers(int count, const std::function<std::string(int k)>& firstCallOf) {
  std::vector<TestUser> users;
  for (int k = 1; k <= count; ++k) users.push_back(numberedTestUser(k, firstCallOf(k)));
  return users;
}

std::vector<TestUser> mixOfUsers(int count, int newEvery) {
  // With count 7 and newEvery 3, users 3 and 6 get the later date. newEvery must not be 0, since k
  // is divided by it.
  return numberedTestUsers(count, [newEvery](int k) { return k % newEvery == 0 ? "05/06/94" : "03/31/94"; });
}

}  // namespace arrivo::test

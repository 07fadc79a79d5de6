// User-file records for tests, built from readable field values.
//
//   writeFile("USERS.DAT", userFileBytes({{"Ann Lee", "Dover, DE", "04/01/94", "Annie"}}));
//
// Each 256-byte record holds the four fields at their places, each value
// followed by a NUL. A value exactly as long as its field (31 bytes for the
// names and the city, 9 for the date: fullField makes one) fills the field
// with no room for the NUL, which the program must refuse. Every byte that
// the program must not look at (after a field's NUL, between the fields) is
// the filler byte, never NUL, so a reader that strays from the fields shows.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace arrivo::test {

struct TestUser {
  std::string realName;
  std::string city;
  std::string firstCall;
  std::string alias;
};

constexpr char kRecordFiller = '~';

// One 256-byte record. A value longer than its field throws.
std::string userRecordBytes(const TestUser& user, char filler = kRecordFiller);

// The records one after the other, as the host BBS keeps them.
std::string userFileBytes(const std::vector<TestUser>& users, char filler = kRecordFiller);

// A value that fills a field of size bytes exactly, so it has no NUL.
std::string fullField(std::size_t size, char letter = 'X');

// User k (from 1) of a made-up BBS: "Real k", "City k", the given first call,
// "Alias k".
TestUser numberedTestUser(int k, std::string firstCall);

// Users 1 to count, all with the same first call, or each with
// firstCallOf(k).
std::vector<TestUser> numberedTestUsers(int count, const std::string& firstCall);
std::vector<TestUser> numberedTestUsers(int count, const std::function<std::string(int k)>& firstCallOf);

// Users 1 to count, of whom every newEvery-th (user newEvery, 2 * newEvery,
// ...) first called on 05/06/94, after 04/01/94, and the others on 03/31/94,
// before it.
std::vector<TestUser> mixOfUsers(int count, int newEvery);

}  // namespace arrivo::test

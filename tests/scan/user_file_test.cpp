/*
 * Checks how a user file is opened, measured and read as 256-byte records numbered from 1. Opening
 * fixes the length and refuses a file over the record limit; reading a record then loads a block
 * of up to 64 KiB when the wanted record is not in the one held; taking a field cuts it at its
 * first NUL or throws Failure. The UserFile carries the length, the label used in messages and the
 * current block from call to call, so its state depends on the records read so far. The field
 * rules are checked on hand-built records without opening a file, the block rules on real files
 * that are sometimes cut short between reads.
 */
#include "scan/user_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch.h"
#include "support/user_records.h"
#include "system/failure.h"

namespace arrivo {
namespace {

using test::TestUser;

TEST(OpenUserFile, TakesWholeRecordsAndKeepsTheFraction) {
  struct Case {
    std::int64_t bytes;
    std::int64_t whole;
  };
  // 2688 bytes are ten and a half records, so 10 are whole. 8,388,479 is 32,767 * 256 + 127, the
  // longest file that still opens.
  const Case cases[] = {{0, 0}, {255, 0}, {256, 1}, {2688, 10}, {8'388'479, 32'767}};
  for (const auto& c : cases) {
    test::ScratchDir scratch;
    test::writeSparseFile("USERS.DAT", c.bytes);
    UserFileLength count = openUserFile("USERS.DAT").length;
    // The exact byte length must survive opening, because percentages are taken of it: ten new
    // users in 10.5 records are 95%, not 100%.
    EXPECT_EQ(count.bytes, c.bytes);
    EXPECT_EQ(wholeRecords(count), c.whole) << c.bytes;
  }
}

TEST(OpenUserFile, LimitIsCheckedAfterRoundingHalfToEven) {
  struct Case {
    std::int64_t bytes;
    bool accepted;
  };
  const Case cases[] = {
      {32'767 * 256, true},
      {8'388'479, true},         // 32,767.496 rounds down
      {8'388'480, false},        // 32,767.5 rounds to the even 32,768
      {32'768 * 256, false},
      {32'766 * 256 + 128, true},  // 32,766.5 rounds to the even 32,766
      {32'766 * 256 + 129, true},  // 32,766.504 rounds to 32,767
  };
  for (const auto& c : cases) {
    test::ScratchDir scratch;
    test::writeSparseFile("USERS.DAT", c.bytes);
    // One byte decides: 127 bytes beyond 32,767 records are accepted and 128 are refused.
    if (c.accepted) {
      EXPECT_NO_THROW(openUserFile("USERS.DAT")) << c.bytes;
    } else {
      EXPECT_THROW(openUserFile("USERS.DAT"), Failure) << c.bytes;
    }
  }
}

TEST(RoundedRecords, ExactHalvesGoToTheEvenNeighbour) {
  struct Case {
    std::int64_t bytes;
    std::int64_t rounded;
  };
  // 128, 384, 640 and 896 bytes are 0.5, 1.5, 2.5 and 3.5 records and go to 0, 2, 2 and 4. One
  // byte to either side of a half, as with 639 and 641, the nearer whole number wins.
  const Case cases[] = {{0, 0},   {127, 0},  {128, 0},  {129, 1},  {255, 1},
                        {384, 2}, {640, 2},  {639, 2},  {641, 3},  {896, 4}};
  for (const auto& c : cases) EXPECT_EQ(roundedRecords(UserFileLength{c.bytes}), c.rounded) << c.bytes;
}

TEST(OpenUserFile, PathsThatNameNoRegularFileFailAndCreateNothing) {
  test::ScratchDir scratch;
  ASSERT_EQ(::mkdir("BBSDIR", 0755), 0);
  // Opening a pipe for reading normally waits for a writer, and none comes here, so an open that
  // did not guard against this would hang rather than fail.
  ASSERT_EQ(::mkfifo("PIPE", 0644), 0);
  // Listed after the directory and the pipe are made, so a difference at the end can only come
  // from the failed opens.
  const std::string before = test::listDirectory(scratch.path);
  for (const std::string path : {"USERS.DAT", "BBSDIR", "PIPE", "NODIR/USERS.DAT", ""}) {
    EXPECT_THROW(openUserFile(path), Failure) << path;
  }
  EXPECT_EQ(test::listDirectory(scratch.path), before);
}

TEST(ReadUserRecord, FieldsComeOutAsTheirTextBeforeTheNul) {
  test::ScratchDir scratch;
  // Thirty characters are the longest text a 31-byte field can hold with its NUL. Bytes above 127,
  // a tab and leading blanks must come back unchanged.
  const std::vector<TestUser> users = {
      {"Ann Lee", "Dover, DE", "04/01/94", "Annie"},
      {"", "", "", ""},
      {std::string(30, 'R'), std::string(30, 'C'), "12/31/99", std::string(30, 'A')},
      {"\xe9l\xe8ne", " lead", "4/1/94", "a\tb"},
  };
  test::writeFile("USERS.DAT", test::userFileBytes(users));
  UserFile file = openUserFile("USERS.DAT");
  for (std::size_t i = 0; i < users.size(); ++i) {
    const auto n = static_cast<std::int64_t>(i) + 1;
    UserRecord record = readUserRecord(file, n);
    EXPECT_EQ(userField(file, n, record, kRealName).text, users[i].realName) << i;
    EXPECT_EQ(userField(file, n, record, kCity).text, users[i].city) << i;
    EXPECT_EQ(userField(file, n, record, kFirstCall).text, users[i].firstCall) << i;
    EXPECT_EQ(userField(file, n, record, kAlias).text, users[i].alias) << i;
  }
  closeUserFile(file);
}

// The rule, written out on its own: the bytes a work-file line must write
// another way.
bool holdsQuoteOrEndOfText(const std::string& value) { return value.find_first_of("\"\x1a") != std::string::npos; }

TEST(ReadUserRecord, AFieldIsPlainUnlessItsTextHoldsAQuoteOrAnEndOfText) {
  // Each field at every length, with a double quote or a byte 26 at each
  // place of its text or nowhere, and every byte after its NUL (to the next
  // field and beyond) ordinary, a quote, a byte 26 or NUL: only the text
  // before the first NUL counts.
  struct Field {
    UserField field;
    // A pointer to member lets one loop set whichever TestUser field matches the record field
    // under test.
    std::string TestUser::*value;
  };
  const Field fields[] = {{kRealName, &TestUser::realName},
                          {kCity, &TestUser::city},
                          {kFirstCall, &TestUser::firstCall},
                          {kAlias, &TestUser::alias}};
  UserFile file;
  file.label = "the user file U.DAT";
  for (const Field& f : fields) {
    // The length stays below the field's size, which leaves room for the NUL.
    for (std::size_t length = 0; length < f.field.size; ++length) {
      // The last round, at == length, places no special byte: for length 2, places 0 and 1 are
      // tried, then the text with neither.
      for (std::size_t at = 0; at <= length; ++at) {
        for (char special : {'"', '\x1a'}) {
          for (char filler : {'~', '"', '\x1a', '\0'}) {
            std::string value(length, 'v');
            if (at < length) value[at] = special;
            TestUser user{"r", "c", "04/01/94", "a"};
            user.*f.value = value;
            UserRecord record;
            const std::string bytes = test::userRecordBytes(user, filler);
            std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
            const FieldText text = userField(file, 1, record, f.field);
            // The filler is printed as a number because it may be NUL or a control byte.
            ASSERT_EQ(text.text, value) << f.field.name << " filler " << int{filler};
            ASSERT_EQ(text.plain, !holdsQuoteOrEndOfText(value)) << f.field.name << " " << length << " " << at;
          }
        }
      }
    }
  }
}

TEST(ReadUserRecord, FieldWithoutItsNulFails) {
  struct Case {
    const char* name;
    TestUser user;
    UserField field;
  };
  // The neighbouring byte that must not count as the terminator is at offset 31, 78, 109 or 231:
  // each field's offset plus its size.
  const Case cases[] = {
      {"record 7 of the user file U.DAT: its realName field (31 bytes at offset 0) holds no NUL byte",
       {test::fullField(31), "c", "04/01/94", "a"}, kRealName},
      {"record 7 of the user file U.DAT: its city field (31 bytes at offset 47) holds no NUL byte",
       {"r", test::fullField(31), "04/01/94", "a"}, kCity},
      {"record 7 of the user file U.DAT: its firstCall field (9 bytes at offset 100) holds no NUL byte",
       {"r", "c", test::fullField(9, '1'), "a"}, kFirstCall},
      {"record 7 of the user file U.DAT: its alias field (31 bytes at offset 200) holds no NUL byte",
       {"r", "c", "04/01/94", test::fullField(31)}, kAlias},
  };
  UserFile file;
  file.label = "the user file U.DAT";
  for (const auto& c : cases) {
    // A NUL right after the field is not the field's.
    for (char filler : {test::kRecordFiller, '\0'}) {
      UserRecord record;
      std::string bytes = test::userRecordBytes(c.user, filler);
      std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
      try {
        userField(file, 7, record, c.field);
        // Reached only when userField accepted the unterminated field.
        ADD_FAILURE() << c.name << " filler " << int{filler};
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.reason, c.name);
      }
    }
  }
}

TEST(ReadUserRecord, RecordsAcrossBlockBoundariesEachComeWhole) {
  // 700 records are almost three blocks of 64 KiB.
  test::ScratchDir scratch;
  test::writeFile("USERS.DAT", test::userFileBytes(test::numberedTestUsers(700, "04/01/94")));
  UserFile file = openUserFile("USERS.DAT");
  // A block holds 65,536 / 256 = 256 records, so the crossings are from record 256 to 257 and from
  // 512 to 513.
  for (int k = 1; k <= 700; ++k) {
    UserRecord record = readUserRecord(file, k);
    ASSERT_EQ(userField(file, k, record, kRealName).text, "Real " + std::to_string(k));
    ASSERT_EQ(userField(file, k, record, kAlias).text, "Alias " + std::to_string(k));
  }
  // block.size() counts records, so it is multiplied by the record size to compare it with a limit
  // in bytes.
  EXPECT_LE(file.block.size() * kRecordSize, kUserBlockSize);
}

TEST(ReadUserRecord, FileThatGotShorterReadsAsNul) {
  test::ScratchDir scratch;
  test::writeFile("USERS.DAT", test::userFileBytes(test::numberedTestUsers(3, "04/01/94")));
  UserFile file = openUserFile("USERS.DAT");
  // The length is the one found at opening, so records 2 and 3 are still asked for after the cut.
  ASSERT_EQ(wholeRecords(file.length), 3);
  // The host cuts the file to one and a half records before we read any.
  ASSERT_EQ(::truncate("USERS.DAT", 256 + 128), 0);

  // 384 bytes are left: all of record 1 and the first 128 bytes of record 2. That half covers the
  // real name, city and first call, which end at offsets 31, 78 and 109.
  UserRecord first = readUserRecord(file, 1);
  EXPECT_EQ(userField(file, 1, first, kAlias).text, "Alias 1");
  UserRecord second = readUserRecord(file, 2);
  EXPECT_EQ(userField(file, 2, second, kRealName).text, "Real 2");
  EXPECT_EQ(userField(file, 2, second, kCity).text, "City 2");
  EXPECT_EQ(userField(file, 2, second, kFirstCall).text, "04/01/94");
  EXPECT_EQ(userField(file, 2, second, kAlias).text, "");  // offset 200 is past the new end
  UserRecord third = readUserRecord(file, 3);
  // Record 3 would start at byte 512, wholly past the new end, so nothing of it is read.
  EXPECT_EQ(third.bytes, UserRecord{}.bytes);
}

TEST(ReadUserRecord, RecordsAreReadWhenTheScanReachesThem) {
  // The file shrinks after the first block was read: later blocks see the
  // shorter file, so their records are empty.
  test::ScratchDir scratch;
  test::writeFile("USERS.DAT", test::userFileBytes(test::numberedTestUsers(600, "04/01/94")));
  UserFile file = openUserFile("USERS.DAT");
  // This read brings in records 1 to 256, which are then served from memory whatever happens to
  // the file.
  EXPECT_EQ(userField(file, 1, readUserRecord(file, 1), kRealName).text, "Real 1");
  // The cut falls inside the second block: records 257 to 300 are still read from the file, while
  // 301 to 512 find nothing there.
  ASSERT_EQ(::truncate("USERS.DAT", 300 * 256), 0);
  for (int k = 2; k <= 300; ++k)
    ASSERT_EQ(userField(file, k, readUserRecord(file, k), kRealName).text, "Real " + std::to_string(k));
  // These go through the rest of the second block and the whole third one, which now lies entirely
  // past the end.
  for (int k = 301; k <= 600; ++k) ASSERT_EQ(userField(file, k, readUserRecord(file, k), kRealName).text, "") << k;
}

}  // namespace
}  // namespace arrivo

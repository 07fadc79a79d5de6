// Callers choose their own names and cities, and what is in them reaches
// every caller who reads a bulletin: the bytes a caller's terminal or the
// host would act on are written as spaces, in both bulletins alike, and
// everything else is written as it is.
#include <gtest/gtest.h>

#include "bulletins/arrivals_builder.h"
#include "bulletins/bulletins.h"
#include "support/expected_bulletins.h"
#include "support/lines.h"

namespace arrivo::test {
namespace {

TEST(BulletinCells, WhatCallersTypedIsWrittenWithoutWhatTheirTerminalOrTheHostWouldActOn) {
  struct Case {
    const char* what;
    ListedUser held;     // the cells as the arrivals list holds them
    ListedUser written;  // as both bulletins write them, before the padding
  };
  const Case cases[] = {
      // Control bytes: below 32, and 127.
      {"control bytes in every cell", {"Evil\x1b[2JName", "Bad\x07Town\x7f", "04/0\x01/94"},
       {"Evil [2JName", "Bad Town ", "04/0 /94"}},
      {"127 first: it sorts above two blanks, so the row is listed", {"\x7f" "Del first", "Here", "04/02/94"},
       {" Del first", "Here", "04/02/94"}},
      {"cells of escapes alone", {"Ann", "\x1b[5m", "\x1b\x1b\x1b"}, {"Ann", " [5m", "   "}},
      {"8-bit text is the host's character set", {"Jos\xe9 M\xfcller", "K\xf6ln", "04/03/94"},
       {"Jos\xe9 M\xfcller", "K\xf6ln", "04/03/94"}},
      // Host codes: an @ that a later @ in the same cell follows.
      {"@...@ macros", {"@CLS@", "@HANGUP@ now", "@PAUSE@"}, {" CLS@", " HANGUP@ now", " PAUSE@"}},
      {"every @ with a later @ in its cell", {"a@b@c", "@@", "x@@@"}, {"a b@c", " @", "x  @"}},
      {"an @ in each of two cells is no macro", {"Ann @", "@ Dover", "04/05/94"}, {"Ann @", "@ Dover", "04/05/94"}},
      // Host codes: an @, then X or x and two hexadecimal digits.
      {"colour codes", {"@X0F Ann", "@x1a", "@XFF"}, {" X0F Ann", " x1a", " XFF"}},
      {"hexadecimal digits in either case", {"@Xab", "@xC9", "@X9e"}, {" Xab", " xC9", " X9e"}},
      {"a colour code that ends its cell", {std::string(27, 'n') + "@X0F", "c", "1234@X0F"},
       {std::string(27, 'n') + " X0F", "c", "1234 X0F"}},
      // Every other @ stays.
      {"an address", {"joe@home", "me@x.org", "04/05/94"}, {"joe@home", "me@x.org", "04/05/94"}},
      {"no hexadecimal digit", {"@X0G", "@XG0", "@Y0F"}, {"@X0G", "@XG0", "@Y0F"}},
      {"a colour code cut by the end of its cell", {std::string(28, 'n') + "@X0", "c", "12345@X0"},
       {std::string(28, 'n') + "@X0", "c", "12345@X0"}},
      {"a lone @ at the end", {"Ann@", std::string(30, 'c') + "@", "1234567@"},
       {"Ann@", std::string(30, 'c') + "@", "1234567@"}},
      {"an @ first: the row is listed, as held", {"@CLS@ first", "c", "d"}, {" CLS@ first", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Frame frame = {"Harbor Lights", Header::name, "04/01/94", "1"};
    const std::vector<WrittenRow> rows = {writtenRow(1, c.written.name, c.written.city, c.written.firstCall)};
    const ArrivalsList list = arrivalsOf({c.held});
    EXPECT_EQ(crlfLines(monoBulletinText(testConfig(), list, 1)), plain::file(frame, rows)) << "MONO";
    EXPECT_EQ(crlfLines(ansiBulletinText(testConfig(), list, 1)), colour::file(frame, rows)) << "ANSI";
  }
}

// The row test looks at the name cell as held: a name that begins with a
// control byte is not listed, though it would be written with a space there.
TEST(BulletinCells, TheRowTestLooksAtTheCellAsHeld) {
  const ArrivalsList list = arrivalsOf({
      {"\x01@CLS@", "Hidden", "04/01/94"},
      {" \x1b[2J", "Hidden", "04/02/94"},
      {"\x1b" "Esc", "Hidden", "04/03/94"},
      {"Shown", "Here", "04/04/94"},
  });
  const Frame frame = {"Harbor Lights", Header::name, "04/01/94", "4"};
  const std::vector<WrittenRow> rows = {writtenRow(4, "Shown", "Here", "04/04/94")};
  EXPECT_EQ(crlfLines(monoBulletinText(testConfig(), list, 4)), plain::file(frame, rows));
  EXPECT_EQ(crlfLines(ansiBulletinText(testConfig(), list, 4)), colour::file(frame, rows));
}

}  // namespace
}  // namespace arrivo::test

/*
 * Checks how readQuotedValue splits a file into values, and that lines written by appendQuotedLine
 * read back unchanged. A value that starts with a double quote, after any leading spaces, runs to
 * the next quote, line ends included; any other runs to a comma, a CR LF or the end of the file.
 * Each read leaves the InputFile where the next one starts, so values come in file order until
 * atEndOfFile is true. The early tests feed content from a string, the later ones from disk, where
 * block edges matter.
 */
#include "text/quoted_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "support/input_text.h"
#include "support/scratch.h"
#include "system/failure.h"

namespace arrivo {
namespace {

// Reads exactly count values and does not look at what follows them, so a case proves nothing
// about content after its last expected value.
std::vector<std::string> readValues(const std::string& content, int count) {
  InputFile file = test::inputFromText(content);
  std::vector<std::string> values;
  for (int i = 0; i < count; ++i) values.push_back(readQuotedValue(file));
  return values;
}

TEST(ReadQuotedValue, LinesAsTheyComeFromSetupAndFromHand) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> values;
  };
  // In the inner quote case the first value ends at the second quote, giving AB and a space; the
  // next read starts at C, is unquoted, and so keeps its quotes as plain characters. The NUL case
  // passes its length, 12, because a string built from the bare literal would stop at the first
  // NUL.
  const Case cases[] = {
      {"empty quoted value", "\"\"\r\n", {""}},
      {"comma inside quotes", "\"Little Rock, AR\"\r\n", {"Little Rock, AR"}},
      {"blanks kept inside quotes", "\"  My BBS  \"\r\n\"x\"\r\n", {"  My BBS  ", "x"}},
      {"unquoted comma splits", "  My BBS, Inc.  \r\n", {"My BBS", "Inc."}},
      {"inner quote cuts the value", "\"AB \"CD\" EF\"\r\n", {"AB ", "CD\" EF\""}},
      {"unquoted trims tabs in front, spaces behind", "\t x y \t  \r\nz\r\n", {"x y \t", "z"}},
      {"last line without line end", "\"a\"\r\n\"b\"", {"a", "b"}},
      {"unquoted last line", "\"a\"\r\nlast", {"a", "last"}},
      {"NUL dropped in both forms", std::string("\"a\0b\"\r\nc\0d\r\n", 12), {"ab", "cd"}},
      {"LF-only lines run together unquoted", "a\nb\nc\r\nd\r\n", {"abc", "d"}},
      {"CR right after dropped LF is dropped too", "a\n\rb\r\nc\r\n", {"ab", "c"}},
      {"quoted value then spaces then comma", "\"a\"   ,\"b\"\r\n", {"a", "b"}},
      {"quoted value spans line ends", "\"a\r\nb\"\r\n", {"a\r\nb"}},
      {"8-bit bytes carried", "\"\xe9t\xe9\"\r\n", {"\xe9t\xe9"}},
      {"leading spaces before a quote skipped", "   \"a\"\r\n", {"a"}},
      {"quoted value ended by end of file", "\"abc", {"abc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readValues(c.content, static_cast<int>(c.values.size())), c.values) << c.name;
  }
}

TEST(ReadQuotedValue, LineWithLfAfterQuoteLeavesItForTheNextValue) {
  // A value written by hand with LF line ends: the next read starts at the LF
  // and, being unquoted, runs on to the end of the file.
  EXPECT_EQ(readValues("\"a\"\n\"b\"\n\"c\"\n", 2), (std::vector<std::string>{"a", "\"b\"\"c\""}));
}

// Blanks alone are no value, unlike a pair of quotes with nothing between, and byte 26 hides the
// quoted value behind it.
TEST(ReadQuotedValue, ReadPastTheEndFails) {
  const std::string cases[] = {"", "    ", "\x1a\"a\"\r\n", "   \x1a"};
  for (const auto& content : cases) {
    InputFile file = test::inputFromText(content);
    EXPECT_THROW(readQuotedValue(file), Failure) << content;
  }
}

TEST(AtEndOfFile, ByteTwentySixEndsTheFile) {
  InputFile file = test::inputFromText("\"a\"\r\n\x1a\"b\"\r\n");
  EXPECT_FALSE(atEndOfFile(file));
  EXPECT_EQ(readQuotedValue(file), "a");
  EXPECT_TRUE(atEndOfFile(file));
  EXPECT_THROW(readQuotedValue(file), Failure);

  // The literal is in two pieces because the c and d after \x1a would otherwise be read as more
  // hex digits.
  InputFile cut = test::inputFromText("\"ab\x1a" "cd\"\r\n");
  EXPECT_EQ(readQuotedValue(cut), "ab");
  EXPECT_TRUE(atEndOfFile(cut));

  InputFile last = test::inputFromText("\"a\"");
  EXPECT_EQ(readQuotedValue(last), "a");
  EXPECT_TRUE(atEndOfFile(last));
}

TEST(QuotedFile, ValuesRoundTripThroughTheDisk) {
  test::ScratchDir dir;
  const std::vector<std::string> values = {"", " both ends ", "a, b, c", std::string(255, 'x'), "\x80\xff"};
  std::string lines;
  for (const auto& v : values) appendQuotedLine(lines, v);
  test::writeFile("values.dat", lines);
  // Four bytes a line for two quotes, CR and LF, then the lengths of the values: 20 + 0 + 11 + 7 +
  // 255 + 2 = 295.
  EXPECT_EQ(lines.size(), 4 * values.size() + 0 + 11 + 7 + 255 + 2);
  InputFile in = inputFromFile(openOrFail(kCurrentDirectory, "values.dat", O_RDONLY, "values.dat"), "values.dat");
  for (const auto& v : values) {
    // The first value is empty, so this also shows that an empty pair of quotes is not taken for
    // the end.
    ASSERT_FALSE(atEndOfFile(in));
    EXPECT_EQ(readQuotedValue(in), v);
  }
  EXPECT_TRUE(atEndOfFile(in));
  closeFile(in);
}

TEST(QuotedFile, LargeFileReadAcrossBlocks) {
  test::ScratchDir dir;
  std::string lines;
  for (int i = 0; i < 20000; ++i) appendQuotedLine(lines, "value " + std::to_string(i));
  test::writeFile("big.dat", lines);
  InputFile in = inputFromFile(openOrFail(kCurrentDirectory, "big.dat", O_RDONLY, "big.dat"), "big.dat");
  // Stops at the first mismatch, since one slip would shift the thousands of values after it.
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(readQuotedValue(in), "value " + std::to_string(i));
  EXPECT_TRUE(atEndOfFile(in));
}

TEST(QuotedFile, LineEndAndValueSplitAcrossTheReadBlocks) {
  // The file is read a block at a time; a CR as the last byte of one block
  // with its LF first in the next must still end one line, and a value may
  // run across the edge.
  test::ScratchDir dir;
  const std::size_t block = kInputBlockSize;
  // Counting from 0, the CR is in turn the last byte of the first block, the last but one with its
  // LF still inside, and the first byte of the second block.
  for (std::size_t crAt : {block - 1, block - 2, block}) {
    std::string first(crAt - 2, 'a');  // '"' + value + '"' puts the CR at crAt
    test::writeFile("edge.dat", "\"" + first + "\"\r\n\"next\"\r\nunquoted\r\n");
    InputFile in = inputFromFile(openOrFail(kCurrentDirectory, "edge.dat", O_RDONLY, "edge.dat"), "edge.dat");
    EXPECT_EQ(readQuotedValue(in), first) << crAt;
    // An LF left over from the line before would make this value unquoted, and its quotes would
    // show.
    EXPECT_EQ(readQuotedValue(in), "next") << crAt;
    EXPECT_EQ(readQuotedValue(in), "unquoted") << crAt;
    EXPECT_TRUE(atEndOfFile(in)) << crAt;
  }
  // Longer than three blocks and unquoted, so the spaces around it must be trimmed from a value
  // pieced together.
  std::string longValue(3 * block + 17, 'v');
  test::writeFile("edge.dat", "  " + longValue + "  \r\n\"x\"\r\n");
  InputFile in = inputFromFile(openOrFail(kCurrentDirectory, "edge.dat", O_RDONLY, "edge.dat"), "edge.dat");
  EXPECT_EQ(readQuotedValue(in), longValue);
  EXPECT_EQ(readQuotedValue(in), "x");
}

}  // namespace
}  // namespace arrivo

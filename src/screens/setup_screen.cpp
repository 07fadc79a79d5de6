/*
 * Asks for the configuration one value at a time, then writes it and shows a closing screen. The
 * table in questions() and kConfigFields are matched by index alone, so entry i must ask for the
 * value that field i stores. askQuestion clears the screen after each answer, not before, so the
 * first question is drawn on the screen as the caller left it.
 */
#include "screens/setup_screen.h"

#include <string>
#include <string_view>
#include <vector>

#include "config/run_files.h"
#include "console/keyboard.h"
#include "system/failure.h"

namespace arrivo {

namespace {

// The text is only borrowed: it must outlive the line, as the literals in the table do, and the
// counter string in drawQuestion until it is drawn.
struct ScreenLine {
  int row;
  int column;
  std::string_view text;
};

struct Question {
  std::vector<ScreenLine> lines;
  int inputRow;
  int inputColumn;
};

// One screen for each of kConfigFields, in the same order.
const std::array<Question, kConfigFields.size()>& questions() {
  // Built at the first call and kept. A missing entry would still compile, as a question with no
  // lines and its input at row 0; one too many would not.
  static const std::array<Question, kConfigFields.size()> all = {{
      {{{6, 1, "                      Enter the name of your Bulletin Board."}}, 7, 6},
      {{{6, 1, "                Enter the name of the SysOp of the Bulletin Board.    "}}, 7, 6},
      {{{6, 1, "       Enter the path to USERS.DAT file.   (EX: C:\\QUILLA\\MWORK\\USERS.DAT)"}}, 7, 8},
      {{{6, 1, "      Enter the path to MONO bulletin.  (EX: C:\\QUILLA\\DISPLAY\\BULLET8.BBS)"}}, 7, 8},
      {{{6, 1, "      Enter the path to ANSI bulletin.  (EX: C:\\QUILLA\\DISPLAY\\BULLET8.ANS)"}}, 7, 8},
      {{{6, 4, "Enter the date from which you want Arrivo to begin searching for new users."},
        {7, 6, "You MUST use the following date format:  MM/DD/YY   (Example: 04/01/94)"}},
       8,
       8},
      {{{6, 4, "Enter a R (Upper or Lower case) for Arrivo to search new users' REAL name."},
        {7, 3, "Enter an A (Upper or Lower case) for Arrivo to search new users' ALIAS name."}},
       8,
       8},
  }};
  return all;
}

void showLine(Console& console, int colour, const ScreenLine& line) {
  writeLineAt(console, {line.row, line.column, colour, line.text});
}

void drawQuestion(Console& console, std::size_t number, const Question& question) {
  showLine(console, colour::kLightCyan,
           {2, 6, "Enter required data when prompted below to create your ARRIVO.CFG file."});
  // The 33 blanks start at column 1, so the counter's words begin at column 34. The 7 is plain
  // text and does not follow the size of kConfigFields.
  const std::string counter = std::string(33, ' ') + "Question " + std::to_string(number) + " of 7";
  showLine(console, colour::kLightRed, {4, 1, counter});
  for (const ScreenLine& line : question.lines) showLine(console, colour::kYellow, line);
}

std::string askQuestion(Console& console, std::size_t number, const Question& question) {
  drawQuestion(console, number, question);
  setColor(console, colour::kBrightWhite, 0);
  locate(console, question.inputRow, question.inputColumn);
  // The redraw handed to readLine repeats the question's lines only; it does not set the input
  // colour or cursor position again.
  std::string answer = readLine(console, [&] { drawQuestion(console, number, question); });
  clearScreen(console);
  return answer;
}

}  // namespace

SetupResult runSetupDialog(Console& console) {
  // The answers stay in memory until the last one is given: an interrupted or
  // failed dialog must leave the SysOp's working configuration as it was.
  SetupResult result;
  Config& answers = result.answers;
  {
    // Its scope ends before writeConfigFile, from where on a failure could no longer promise this.
    const FailureAftermath untouched("; nothing was changed");
    for (std::size_t i = 0; i < kConfigFields.size(); ++i)
      answers.*kConfigFields[i] = askQuestion(console, i + 1, questions()[i]);
  }

  result.warnings = writeConfigFile(answers);

  clearScreen(console);
  showLine(console, colour::kLightGreen, {12, 25, "A ARRIVO.CFG file has been created."});
  showLine(console, colour::kLightCyan,
           {14, 7, "If Arrivo does not run properly, check the ARRIVO.CFG file for errors."});
  return result;
}

}  // namespace arrivo

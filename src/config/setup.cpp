#include "config/setup.h"

#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "config/run_files.h"
#include "system/replace_file.h"

namespace arrivo {

namespace {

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

void showLine(Console& console, int color, const ScreenLine& line) {
  writeLineAt(console, line.row, line.column, color, line.text);
}

void drawQuestion(Console& console, std::size_t number, const Question& question) {
  showLine(console, 11, {2, 6, "Enter required data when prompted below to create your ARRIVO.CFG file."});
  const std::string counter = std::string(33, ' ') + "Question " + std::to_string(number) + " of 7";
  showLine(console, 12, {4, 1, counter});
  for (const ScreenLine& line : question.lines) showLine(console, 14, line);
}

std::string askQuestion(Console& console, std::size_t number, const Question& question) {
  drawQuestion(console, number, question);
  setColor(console, 15, 0);
  locate(console, question.inputRow, question.inputColumn);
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
  for (std::size_t i = 0; i < kConfigFields.size(); ++i)
    answers.*kConfigFields[i] = askQuestion(console, i + 1, questions()[i]);

  // The SysOp's typed answers must survive a power cut once the closing
  // screen says they are written: the new name is synced too.
  result.warnings = replaceFileAtomically(
      {kConfigFileName, kConfigFileName, protectedFromConfigFile(answers), InPlace::refused, true},
      configFileText(answers));

  clearScreen(console);
  showLine(console, 10, {12, 25, "A ARRIVO.CFG file has been created."});
  showLine(console, 11, {14, 7, "If Arrivo does not run properly, check the ARRIVO.CFG file for errors."});
  return result;
}

}  // namespace arrivo

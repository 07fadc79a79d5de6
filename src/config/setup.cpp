#include "config/setup.h"

#include <string>
#include <string_view>
#include <vector>

#include "text/replace_file.h"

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

// One screen per field of Config, in the order of the file.
const std::vector<Question>& questions() {
  static const std::vector<Question> all = {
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
  };
  return all;
}

void showLine(Console& console, int color, const ScreenLine& line) {
  writeLineAt(console, line.row, line.column, color, line.text);
}

Text askQuestion(Console& console, int number, const Question& question) {
  showLine(console, 11, {2, 6, "Enter required data when prompted below to create your ARRIVO.CFG file."});
  std::string counter = std::string(33, ' ') + "Question " + std::to_string(number) + " of 7";
  showLine(console, 12, {4, 1, counter});
  for (const ScreenLine& line : question.lines) showLine(console, 14, line);
  setColor(console, 15, 0);
  locate(console, question.inputRow, question.inputColumn);
  Text answer = readLine(console);
  clearScreen(console);
  return answer;
}

}  // namespace

void runSetupDialog(Console& console) {
  // The answers stay in memory until the last one is given: an interrupted or
  // failed dialog must leave the SysOp's working configuration as it was.
  Config answers;
  Text* fields[] = {&answers.bbsName,  &answers.sysopName, &answers.usersPath, &answers.monoPath,
                    &answers.ansiPath, &answers.sinceDate, &answers.nameChoice};
  int number = 1;
  for (const Question& question : questions()) {
    *fields[number - 1] = askQuestion(console, number, question);
    ++number;
  }

  replaceFileAtomically(kConfigFileName, configFileText(answers));

  clearScreen(console);
  showLine(console, 10, {12, 25, "A ARRIVO.CFG file has been created."});
  showLine(console, 11, {14, 7, "If Arrivo does not run properly, check the ARRIVO.CFG file for errors."});
}

}  // namespace arrivo

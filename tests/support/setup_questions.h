// The setup dialog's screens as the SysOp sees them: the heading, the counter
// and the question lines of each of the seven questions, where the answer is
// typed, and the closing screen. Both the screen tests and the tests of the
// dialog's bytes check the program against these.
#pragma once

#include <string>
#include <vector>

namespace arrivo::test {

struct ScreenLine {
  int row;
  int column;
  std::string text;
};

struct QuestionScreen {
  std::vector<ScreenLine> lines;  // in colour 14 on 0
  int inputRow;
  int inputColumn;
};

// In colour 11 on 0, at row 2, column 6, on every question screen.
inline const std::string kSetupHeading =
    "Enter required data when prompted below to create your ARRIVO.CFG file.";

// In colour 12 on 0, at row 4, column 1.
inline std::string questionCounter(int number) {
  return std::string(33, ' ') + "Question " + std::to_string(number) + " of 7";
}

inline const QuestionScreen kQuestions[7] = {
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

// The closing screen: row 12 in colour 10 on 0, row 14 in colour 11 on 0.
inline const ScreenLine kSetupDone = {12, 25, "A ARRIVO.CFG file has been created."};
inline const ScreenLine kSetupAdvice = {14, 7,
                                        "If Arrivo does not run properly, check the ARRIVO.CFG file for errors."};

}  // namespace arrivo::test

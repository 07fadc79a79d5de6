/*
 * Passes the outcome of runProgram to finishProgram, whose result becomes the exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) {
  arrivo::reserveStandardStreams();
  return arrivo::finishProgram(arrivo::runProgram(argc, argv));
}

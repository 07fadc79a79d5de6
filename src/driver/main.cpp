#include "driver/driver.h"

int main(int argc, char** argv) { return arrivo::runProgram(argc, argv); }

// Process entry of the desktop application.
#include "run.h"

int main(int argc, char** argv) { return pelk_lib::run(argc, argv); }

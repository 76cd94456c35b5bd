/*
 * Passes the arguments to run_desktop_app and returns its result as exit status.
 */
#include "host/startup.h"

int main(int argc, char** argv) { return talvex::run_desktop_app(argc, argv); }

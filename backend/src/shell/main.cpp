/*
 * Hands the whole run to run_app and returns its status.
 */
#include "shell/run_app.h"

int main() { return velmora::run_app(); }

// The app as end-to-end tests drive it. Never installed.
#include "app/startup.h"

int main() { return kestrium::run_kestrium({.automation = true}); }

#include "app/startup.h"

int main() { return kestrium::run_kestrium({}); }

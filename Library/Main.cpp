/*
 * Logs a start line, prints the program's name and returns 0.
 */
#include <cstdio>

#include "Log.h"

int main(int, char**)
{
  Log::Out(LOG_LEVEL_INFO, "Zarn Media Scanner starting");
  printf("Zarn Media Scanner\n");
  return 0;
}

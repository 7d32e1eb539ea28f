#pragma once
// The header lines that open every log file: program version, device, build
// type and time-zone offset, then the operating system, the processor and the
// command line. The log writer calls it on its own thread right after it opens
// each file, so the lines are written at once and come first.

void PrintLogHeader();

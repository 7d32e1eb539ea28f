#pragma once
// One row of the codec catalogue: which libavcodec decoder or encoder serves a
// codec name that media analysis reports, under which file stem its library is
// kept in the codec folder, and whether that library has to be downloaded.
// Rows are constant data compiled into the program.

struct Codec
{
  const char* codecName;  // the name the inspectors report ("h264", "aac")
  int external;           // non-zero: the library is downloaded into the codec folder
  const char* lavcName;   // the name libavcodec registers
  const char* name;       // file stem: "lib<name>_decoder.so" / "lib<name>_encoder.so"
  const char* profiles;   // comma-separated profiles the row is limited to; null: any
  int quality;            // 2 in every row; nothing reads it
  const char* systemType; // hardware interface ("qsv", "vaapi", "nvenc"); null: software
};

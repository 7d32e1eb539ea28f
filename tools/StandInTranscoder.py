#!/usr/bin/env python3
"""A stand-in for the media server's auxiliary transcoder, as index-frame files use it.

The build installs it as "Zarn Transcoder" beside the program, where the
index-frame builder runs it as a child job with these arguments:

  -codec:v DECODER -i INPUT -threads N -nostats -q Q -loglevel LEVEL
  -progressurl URL -filter_complex FILTER -map LABEL -r RATE OUTPUT_PATTERN

It draws the frames with Debian's ffmpeg: one JPEG per interval of 1/RATE
seconds (the first at the start), scaled by FILTER, written as OUTPUT_PATTERN ("tmp/img-%06d.jpg",
numbered from 1), and exits with 0 on success. The progress address is not
used: nothing here waits for progress reports.

Test switches, read from the environment:
  ZARN_STANDIN_TRANSCODER_TRACE=FILE  append one JSON line per run: the
      arguments, the working folder, the nice value and the variables
      X_ZARN_TOKEN, FFMPEG_EXTERNAL_LIBS and QXV_ROOT
  ZARN_STANDIN_TRANSCODER_FAIL=exit   write nothing and exit with 1
  ZARN_STANDIN_TRANSCODER_FAIL=empty  write nothing and exit with 0
  ZARN_STANDIN_TRANSCODER_IMAGES=N1,N2,...  instead of ffmpeg, write images of
      N1, N2, ... bytes (a JPEG start and end marker around filler), plus a
      "note.txt" file and an "extra.jpg" folder that are not images
"""

import json
import os
import subprocess
import sys

# The options that take a value, and those that stand alone.
VALUE_OPTIONS = {"-codec:v", "-i", "-threads", "-q", "-loglevel", "-progressurl", "-filter_complex", "-map", "-r"}
FLAGS = {"-nostats"}


def parse(argv):
    options = {}
    positional = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in VALUE_OPTIONS:
            if i + 1 >= len(argv):
                raise ValueError("option %s needs a value" % arg)
            options[arg] = argv[i + 1]
            i += 2
        elif arg in FLAGS:
            options[arg] = True
            i += 1
        elif arg.startswith("-") and len(arg) > 1:
            raise ValueError("unknown option %s" % arg)
        else:
            positional.append(arg)
            i += 1
    if len(positional) != 1:
        raise ValueError("expected one output pattern, got %d" % len(positional))
    for required in ("-i", "-r", "-filter_complex", "-map"):
        if required not in options:
            raise ValueError("missing %s" % required)
    return options, positional[0]


def trace(argv):
    path = os.environ.get("ZARN_STANDIN_TRANSCODER_TRACE")
    if not path:
        return
    record = {
        "argv": argv,
        "cwd": os.getcwd(),
        "nice": os.getpriority(os.PRIO_PROCESS, 0),
        "env": {name: os.environ.get(name) for name in ("X_ZARN_TOKEN", "FFMPEG_EXTERNAL_LIBS", "QXV_ROOT")},
    }
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")


def write_fake_images(pattern, sizes):
    folder = os.path.dirname(pattern) or "."
    for number, size in enumerate(sizes, start=1):
        size = max(size, 4)
        with open(pattern % number, "wb") as f:
            f.write(b"\xff\xd8" + b"\x00" * (size - 4) + b"\xff\xd9")
    with open(os.path.join(folder, "note.txt"), "w", encoding="ascii") as f:
        f.write("not an image\n")
    os.makedirs(os.path.join(folder, "extra.jpg"), exist_ok=True)


def main(argv):
    trace(argv)
    try:
        options, pattern = parse(argv)
    except ValueError as e:
        print("stand-in transcoder: %s" % e, file=sys.stderr)
        return 2

    fail = os.environ.get("ZARN_STANDIN_TRANSCODER_FAIL", "")
    if fail == "exit":
        return 1
    if fail == "empty":
        return 0
    fake = os.environ.get("ZARN_STANDIN_TRANSCODER_IMAGES")
    if fake:
        write_fake_images(pattern, [int(size) for size in fake.split(",")])
        return 0

    command = ["ffmpeg", "-nostdin", "-hide_banner", "-y", "-loglevel", options.get("-loglevel", "error")]
    if "-codec:v" in options:
        command += ["-codec:v", options["-codec:v"]]
    # The rate becomes an fps filter after the given graph: one frame per
    # interval, where an output rate would repeat frames to fill the last one.
    graph = "%s;%sfps=fps=%s[frames]" % (options["-filter_complex"], options["-map"], options["-r"])
    command += ["-i", options["-i"], "-threads", options.get("-threads", "0"),
                "-filter_complex", graph, "-map", "[frames]", "-fps_mode", "passthrough",
                "-q:v", options.get("-q", "3"), "-f", "image2", "-start_number", "1", pattern]
    if "-nostats" in options:
        command.insert(1, "-nostats")
    try:
        result = subprocess.run(command, check=False)
    except OSError as e:
        print("stand-in transcoder: cannot run ffmpeg: %s" % e, file=sys.stderr)
        return 127
    return 0 if result.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""A stand-in for the online codec service on the loopback address.

The scanner downloads a codec library in two steps: it asks the service to
describe the library, then fetches the file the description names and checks
its SHA-1. This server answers both, so the download path can be exercised on
a machine that cannot reach the real service:

  GET /api/codecs/NAME?...  -> <MediaContainer size="1"><Codec url="U" fileSha="S"/>
                               </MediaContainer>, U the address of the file below
                               and S its SHA-1 in lower-case hex
  GET /libraries/NAME       -> the library's bytes
  anything else             -> 404 with an empty container

A library's bytes are a fixed text made from NAME unless a test posted others.
It listens on an unused port of its own unless --port is given; the port is
written to the ready file once the server listens.

Every request (method, path, decoded query, headers) is appended as one JSON
line to the request log, which tests read.

Test switches, themselves not logged:
  GET  /__standin/fault?name=N&kind=K    describe library N wrongly; K is one of
        wrongSha  a well-formed SHA-1 of other bytes
        upperSha  the right SHA-1 in upper-case hex
        noUrl     no "url" attribute
        noSha     no "fileSha" attribute
        empty     a container without items
  GET  /__standin/refuse?path=P&status=S answer path P with status S
  GET  /__standin/stall?path=P           send the head and the first bytes of
                                         path P, then nothing more
  GET  /__standin/malformed?path=P       answer path P with broken XML
  POST /__standin/library?name=N         serve the posted bytes as library N
  GET  /__standin/library?name=N         the bytes served as library N
  GET  /__standin/clear?path=P           remove the switches of path P
  GET  /__standin/reset                  remove every switch, fault and library
"""

import argparse
import hashlib
import json
import os
import signal
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, quote, urlsplit, unquote
from xml.sax.saxutils import quoteattr

CONTROL_PREFIX = "/__standin/"
DESCRIPTION_PREFIX = "/api/codecs/"
LIBRARY_PREFIX = "/libraries/"
FAULTS = ("wrongSha", "upperSha", "noUrl", "noSha", "empty")
# Bytes sent before a stalled transfer goes quiet: the client has begun to
# write its temporary file by then.
STALL_PREFIX_BYTES = 16
# A stalled reply gives up on its own after this long, so a forgotten switch
# never holds a thread for ever.
STALL_LIMIT_SECONDS = 600


def default_library(name):
    """The bytes of a library nobody posted: fixed, different per name, not text only."""
    head = ("Zarn stand-in codec library %s\n" % name).encode("utf-8")
    return head * 64 + bytes(range(256))


class Switches:
    def __init__(self):
        self._lock = threading.Lock()
        self._by_path = {}

    def set(self, path, **values):
        with self._lock:
            self._by_path.setdefault(path, {}).update(values)

    def clear(self, path=None):
        with self._lock:
            if path is None:
                self._by_path.clear()
            else:
                self._by_path.pop(path, None)

    def get(self, path):
        with self._lock:
            return dict(self._by_path.get(path, {}))


class Libraries:
    """The bytes served per library name, and the faults of their descriptions."""

    def __init__(self):
        self._lock = threading.Lock()
        self._posted = {}
        self._faults = {}

    def content(self, name):
        with self._lock:
            return self._posted.get(name, default_library(name))

    def post(self, name, data):
        with self._lock:
            self._posted[name] = data

    def set_fault(self, name, kind):
        with self._lock:
            self._faults[name] = kind

    def fault(self, name):
        with self._lock:
            return self._faults.get(name)

    def reset(self):
        with self._lock:
            self._posted.clear()
            self._faults.clear()


class RequestLog:
    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def append(self, record):
        line = json.dumps(record, ensure_ascii=False, sort_keys=True)
        with self._lock:
            with open(self._path, "a", encoding="utf-8") as f:
                f.write(line + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    server_version = "ZarnCodecStandIn/1.0"

    def log_message(self, format, *args):  # quiet: the request log is the record
        pass

    def _send(self, status, body, content_type="text/xml; charset=utf-8"):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _handle(self):
        split = urlsplit(self.path)
        path = unquote(split.path)
        query = parse_qsl(split.query, keep_blank_values=True)
        body = self._read_body()

        if path.startswith(CONTROL_PREFIX):
            self._control(path[len(CONTROL_PREFIX):], dict(query), body)
            return

        self.server.request_log.append({
            "time": time.time(),
            "method": self.command,
            "path": path,
            "rawPath": self.path,
            "query": query,
            "headers": {k: v for k, v in self.headers.items()},
            "bodyLength": len(body),
            "clientPort": self.client_address[1],
        })

        switches = self.server.switches.get(path)
        if "status" in switches:
            self._send(int(switches["status"]), "<MediaContainer size=\"0\"/>")
            return
        if switches.get("malformed"):
            self._send(200, "<MediaContainer size=\"1\"><Codec")
            return

        if path.startswith(DESCRIPTION_PREFIX) and self.command == "GET":
            self._send(200, self._description(path[len(DESCRIPTION_PREFIX):]))
        elif path.startswith(LIBRARY_PREFIX) and self.command in ("GET", "HEAD"):
            data = self.server.libraries.content(path[len(LIBRARY_PREFIX):])
            if switches.get("stall"):
                self._stall(data)
            else:
                self._send(200, data, "application/octet-stream")
        else:
            self._send(404, "<MediaContainer size=\"0\"/>")

    def _description(self, name):
        fault = self.server.libraries.fault(name)
        if fault == "empty":
            return "<MediaContainer size=\"0\"/>"
        sha = hashlib.sha1(self.server.libraries.content(name)).hexdigest()
        if fault == "wrongSha":
            sha = hashlib.sha1(b"not the library " + name.encode("utf-8")).hexdigest()
        elif fault == "upperSha":
            sha = sha.upper()
        attrs = []
        if fault != "noUrl":
            url = "http://%s:%d%s%s" % (self.server.server_address[0], self.server.server_address[1],
                                        LIBRARY_PREFIX, quote(name))
            attrs.append("url=%s" % quoteattr(url))
        if fault != "noSha":
            attrs.append("fileSha=%s" % quoteattr(sha))
        return "<MediaContainer size=\"1\"><Codec %s/></MediaContainer>" % " ".join(attrs)

    def _stall(self, data):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[:STALL_PREFIX_BYTES])
        self.wfile.flush()
        self.server.stopping.wait(STALL_LIMIT_SECONDS)
        self.close_connection = True

    def _control(self, verb, args, body=b""):
        path = args.get("path")
        name = args.get("name")
        if verb == "fault" and name and args.get("kind") in FAULTS:
            self.server.libraries.set_fault(name, args["kind"])
        elif verb == "refuse" and path:
            self.server.switches.set(path, status=int(args.get("status", "500")))
        elif verb == "stall" and path:
            self.server.switches.set(path, stall=True)
        elif verb == "malformed" and path:
            self.server.switches.set(path, malformed=True)
        elif verb == "library" and name and self.command == "POST":
            self.server.libraries.post(name, body)
        elif verb == "library" and name:
            self._send(200, self.server.libraries.content(name), "application/octet-stream")
            return
        elif verb == "clear" and path:
            self.server.switches.clear(path)
        elif verb == "reset":
            self.server.switches.clear()
            self.server.libraries.reset()
        else:
            self._send(400, "<Error/>")
            return
        self._send(200, "<MediaContainer size=\"0\"/>")

    do_GET = _handle
    do_PUT = _handle
    do_POST = _handle
    do_DELETE = _handle
    do_HEAD = _handle


class StandInCodecService(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, host, port, request_log_path):
        self.request_log = RequestLog(request_log_path)
        self.switches = Switches()
        self.libraries = Libraries()
        self.stopping = threading.Event()
        super().__init__((host, port), Handler)


def write_ready_file(path, port):
    """Written whole or not at all: a reader never sees half a port number."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".ready-", dir=folder)
    with os.fdopen(fd, "w", encoding="ascii") as f:
        f.write(str(port))
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0: an unused port")
    parser.add_argument("--state-dir", default=None)
    parser.add_argument("--request-log", default=None)
    parser.add_argument("--ready-file", default=None,
                        help="receives the port once the server listens")
    args = parser.parse_args(argv)

    state_dir = args.state_dir or tempfile.mkdtemp(prefix="zarn-codec-standin-")
    os.makedirs(state_dir, exist_ok=True)
    request_log = args.request_log or os.path.join(state_dir, "requests.jsonl")
    server = StandInCodecService(args.host, args.port, request_log)

    def stop(*_):
        server.stopping.set()
        threading.Thread(target=server.shutdown).start()

    signal.signal(signal.SIGTERM, stop)
    port = server.server_address[1]
    if args.ready_file:
        write_ready_file(args.ready_file, port)
    else:
        print("Stand-in codec service on http://%s:%d/" % (args.host, port), flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        server.stopping.set()
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

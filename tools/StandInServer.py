#!/usr/bin/env python3
"""A stand-in for the running media server's HTTP interface on the loopback address.

The scanner cannot save a record without a change stamp from the server and
tells the server about every change it makes. This small server answers those
requests the way the scanner expects, so that tests and local runs work on a
machine without the real server:

  GET /library/changestamp  -> <MediaContainer changestamp="N"/>, N strictly
                               increasing and kept across restarts (state file)
  GET /                     -> the root container with the server's attributes
  the notification paths    -> 200 with an empty container
  anything else             -> 200 with an empty container

Every request (method, path, decoded query, headers) is appended as one JSON
line to the request log, which tests read.

Test switches, themselves not logged:
  GET /__standin/refuse?path=P&status=S     answer path P with status S
  GET /__standin/slow?path=P&seconds=T      answer path P after T seconds
  GET /__standin/malformed?path=P           answer path P with broken XML
  POST /__standin/body?path=P[&status=S]    answer path P with the posted body
                                            (status S, 200 by default)
  GET /__standin/clear?path=P               remove the switches of path P
  GET /__standin/reset                      remove every switch
"""

import argparse
import json
import os
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit, unquote
from xml.sax.saxutils import quoteattr

DEFAULT_PORT = 31900
CONTROL_PREFIX = "/__standin/"
MACHINE_IDENTIFIER = "0123456789abcdef0123456789abcdef01234567"


def default_state_dir():
    """The stand-in keeps its state in the application-support folder the scanner uses."""
    base = os.environ.get("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR")
    if not base:
        base = os.path.join(os.environ.get("HOME", "/tmp"), "Library", "Application Support")
    return os.path.join(base, "Zarn Media Server", "Stand-in Server")


class ChangestampCounter:
    """Hands out strictly increasing stamps; the last one survives a restart."""

    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()
        self._value = 0
        try:
            with open(path, "r", encoding="ascii") as f:
                self._value = int(f.read().strip() or "0")
        except (OSError, ValueError):
            self._value = 0

    def next(self):
        with self._lock:
            self._value += 1
            tmp = self._path + ".tmp"
            with open(tmp, "w", encoding="ascii") as f:
                f.write(str(self._value))
            os.replace(tmp, self._path)
            return self._value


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
    # Keep-alive: the scanner's HTTP client reuses its connections.
    protocol_version = "HTTP/1.1"
    # Headers and body leave in two writes; with Nagle's algorithm the body
    # would wait for the client's delayed acknowledgement (about 40 ms).
    disable_nagle_algorithm = True
    server_version = "ZarnStandIn/1.0"

    def log_message(self, format, *args):  # quiet: the request log is the record
        pass

    def _send(self, status, body, content_type="text/xml; charset=utf-8"):
        data = body.encode("utf-8")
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
            # The client's port tells which requests shared one connection.
            "clientPort": self.client_address[1],
        })

        switches = self.server.switches.get(path)
        if "seconds" in switches:
            time.sleep(float(switches["seconds"]))
        if "status" in switches:
            self._send(int(switches["status"]), "<MediaContainer size=\"0\"/>")
            return
        if switches.get("malformed"):
            self._send(200, "<MediaContainer size=\"0\"><Broken")
            return
        if "body" in switches:
            self._send(switches.get("bodyStatus", 200), switches["body"])
            return

        if path == "/library/changestamp":
            stamp = self.server.changestamps.next()
            self._send(200, "<MediaContainer size=\"0\" changestamp=\"%d\"/>" % stamp)
        elif path == "/":
            self._send(200, self._root())
        else:
            self._send(200, "<MediaContainer size=\"0\"/>")

    def _root(self):
        attrs = {
            "size": "0",
            "machineIdentifier": MACHINE_IDENTIFIER,
            "friendlyName": "Zarn Stand-in Server",
            "myZarnUsername": "",
            "allowMediaDeletion": "1",
            "multiuser": "0",
            "version": "1.0.0",
        }
        text = " ".join("%s=%s" % (k, quoteattr(v)) for k, v in attrs.items())
        return "<MediaContainer %s/>" % text

    def _control(self, verb, args, body=b""):
        path = args.get("path")
        if verb == "refuse" and path:
            self.server.switches.set(path, status=int(args.get("status", "500")))
        elif verb == "slow" and path:
            self.server.switches.set(path, seconds=float(args.get("seconds", "1")))
        elif verb == "body" and path:
            self.server.switches.set(path, body=body.decode("utf-8"),
                                     bodyStatus=int(args.get("status", "200")))
        elif verb == "malformed" and path:
            self.server.switches.set(path, malformed=True)
        elif verb == "clear" and path:
            self.server.switches.clear(path)
        elif verb == "reset":
            self.server.switches.clear()
        else:
            self._send(400, "<Error/>")
            return
        self._send(200, "<MediaContainer size=\"0\"/>")

    do_GET = _handle
    do_PUT = _handle
    do_POST = _handle
    do_DELETE = _handle
    do_HEAD = _handle


class StandInServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host, port, state_dir, request_log_path):
        os.makedirs(state_dir, exist_ok=True)
        self.changestamps = ChangestampCounter(os.path.join(state_dir, "changestamp"))
        self.request_log = RequestLog(request_log_path)
        self.switches = Switches()
        super().__init__((host, port), Handler)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT)
    parser.add_argument("--state-dir", default=None)
    parser.add_argument("--request-log", default=None)
    parser.add_argument("--ready-file", default=None,
                        help="written once the server listens (lets a caller wait for it)")
    args = parser.parse_args(argv)

    state_dir = args.state_dir or default_state_dir()
    request_log = args.request_log or os.path.join(state_dir, "requests.jsonl")
    server = StandInServer(args.host, args.port, state_dir, request_log)

    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    if args.ready_file:
        with open(args.ready_file, "w", encoding="ascii") as f:
            f.write(str(os.getpid()))
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

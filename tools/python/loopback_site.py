#!/usr/bin/env python3
"""The hosted application on loopback, over https: for the demo, the tests and
the benchmarks.

Serves static files from --root. Pages can POST JSON to /__report; each
report is appended as one line to --report-file (tests read it). With
--wait-ready it only waits until a server answers on the port.

In a process of its own (`LoopbackSite`), reports go to a function and "/"
can be any page of the root, switched between runs (the benchmarks).
"""
import argparse
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

DEMO_ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "demo", "site")


def wait_ready(port, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return 0
        except OSError:
            time.sleep(0.1)
    print(f"no server on port {port} after {timeout}s", file=sys.stderr)
    return 1


class Handler(http.server.SimpleHTTPRequestHandler):
    site = None  # the LoopbackSite, set on the subclass each site makes

    def log_message(self, fmt, *args):  # quiet
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        index = self.site.index
        if index and self.path.split("?", 1)[0] == "/":
            self.path = "/" + index
        super().do_GET()

    def do_POST(self):
        received = time.time()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path.startswith("/__report"):
            try:
                record = json.loads(body or b"null")
            except ValueError:
                record = {"unparsable": body.decode("utf-8", "replace")}
            self.site.on_report(record, received)
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.end_headers()
            return
        self.send_error(404)

    def do_OPTIONS(self):
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.send_header("Access-Control-Allow-Methods", "GET, POST")
        self.end_headers()


class LoopbackSite:
    """Serves `root` on 127.0.0.1:`port` from a thread of this process.
    Each report goes to on_report(record, received), with the parsed body and
    the wall-clock time it arrived. `index` is the page "/" serves (None: the
    root's index.html), changeable at any time; `keep_alive` answers in
    HTTP/1.1, keeping connections open between requests."""

    def __init__(self, port, cert, key, root, on_report=lambda record, received: None, index=None,
                 keep_alive=False):
        self.index = index
        self.on_report = on_report

        class SiteHandler(Handler):
            site = self
            protocol_version = "HTTP/1.1" if keep_alive else "HTTP/1.0"

            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=root, **kwargs)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), SiteHandler)
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", default=DEMO_ROOT)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--report-file")
    parser.add_argument("--wait-ready", action="store_true")
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    if args.wait_ready:
        return wait_ready(args.port, args.timeout)

    lock = threading.Lock()

    def append(record, _received):
        if args.report_file:
            with lock, open(args.report_file, "a", encoding="utf-8") as out:
                out.write(json.dumps(record, ensure_ascii=False) + "\n")

    site = LoopbackSite(args.port, args.cert, args.key, os.path.abspath(args.root), on_report=append)
    try:
        site.thread.join()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A small https server on loopback for the demo and the tests.

Serves static files from --root. Pages can POST JSON to /__report; each
report is appended as one line to --report-file (tests read it). With
--wait-ready it only waits until a server answers on the port.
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
    report_file = None
    report_lock = threading.Lock()

    def log_message(self, fmt, *args):  # quiet
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path.startswith("/__report"):
            if self.report_file:
                try:
                    record = json.loads(body or b"null")
                except ValueError:
                    record = {"unparsable": body.decode("utf-8", "replace")}
                with self.report_lock, open(self.report_file, "a", encoding="utf-8") as out:
                    out.write(json.dumps(record, ensure_ascii=False) + "\n")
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "site"))
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--report-file")
    parser.add_argument("--wait-ready", action="store_true")
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    if args.wait_ready:
        return wait_ready(args.port, args.timeout)

    Handler.report_file = args.report_file
    root = os.path.abspath(args.root)

    def handler(*a, **kw):
        return Handler(*a, directory=root, **kw)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A plain HTTP server on 127.0.0.1 for the HTTP client's Windows test: runs
the given command with KESTRIUM_TEST_HTTP_ORIGIN set to its address, and ends
with it. It answers as HTTP servers do: a body with Content-Length, an echo of
a POST, a redirect (which the client must not follow), and a chunked stream.

usage: http_server.py COMMAND [ARG...]
"""

import http.server
import os
import subprocess
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="text/plain; charset=utf-8", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/hello":
            self.send_body(200, "Grüße, 合同\n".encode())
        elif self.path == "/moved":
            self.send_body(302, b"", extra=[("Location", "/hello")])
        elif self.path == "/stream":
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(5):
                piece = f"data: {i}\n\n".encode()
                self.wfile.write(f"{len(piece):x}\r\n".encode() + piece + b"\r\n")
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif self.path == "/headers":
            self.send_body(200, (self.headers.get("Authorization") or "").encode())
        else:
            self.send_body(404, b'{"detail":"Not found."}', "application/json")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.send_body(201, self.rfile.read(length), "application/json")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, KESTRIUM_TEST_HTTP_ORIGIN=f"http://127.0.0.1:{server.server_address[1]}")
    try:
        return subprocess.run(sys.argv[1:], env=env, timeout=240).returncode
    finally:
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())

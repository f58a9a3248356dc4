#!/usr/bin/env python3
"""A forward proxy for the transfer tests that demands Basic credentials.

Listens on 127.0.0.1 on a free port and prints the port as its first line of output. A request
without the right Proxy-Authorization gets 407; a plain http request is forwarded to its server,
CONNECT opens a tunnel. Every request's method, target and Proxy-Authorization (or "-") is
appended to the --log file. Stops on SIGTERM or after --lifetime seconds.
"""
import argparse
import base64
import os
import select
import socket
import socketserver
import sys
import threading
import urllib.parse

ARGS = None
LOG_LOCK = threading.Lock()


def relay(a, b):
    sockets = [a, b]
    while True:
        ready, _, _ = select.select(sockets, [], [], 15)
        if not ready:
            return
        for s in ready:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        while True:
            line = self.rfile.readline(65536).decode("latin-1")
            if not line:
                return
            method, target, _ = line.split(" ", 2)
            headers = []
            while True:
                h = self.rfile.readline(65536).decode("latin-1")
                if h in ("\r\n", "\n", ""):
                    break
                name, _, value = h.partition(":")
                headers.append((name.strip(), value.strip()))
            lookup = {n.lower(): v for n, v in headers}
            auth = lookup.get("proxy-authorization")
            with LOG_LOCK, open(ARGS.log, "a") as log:
                log.write("%s %s %s\n" % (method, target, auth or "-"))
            length = int(lookup.get("content-length") or 0)
            body = self.rfile.read(length) if length and method != "CONNECT" else b""
            expected = "Basic " + base64.b64encode(("%s:%s" % (ARGS.user, ARGS.password)).encode()).decode()
            if auth != expected:
                text = b"proxy authentication required"
                self.wfile.write(
                    b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                    b'Proxy-Authenticate: Basic realm="tests"\r\n'
                    b"Content-Length: %d\r\n\r\n%s" % (len(text), text)
                )
                self.wfile.flush()
                continue  # the client may answer on the same connection
            if method == "CONNECT":
                host, port = target.rsplit(":", 1)
                upstream = socket.create_connection((host, int(port)), timeout=120)
                self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.wfile.flush()
                relay(self.connection, upstream)
                upstream.close()
                return
            url = urllib.parse.urlsplit(target)
            upstream = socket.create_connection((url.hostname, url.port or 80), timeout=120)
            path = url.path + ("?" + url.query if url.query else "")
            out = ["%s %s HTTP/1.1" % (method, path or "/")]
            for name, value in headers:
                if name.lower() in ("proxy-authorization", "proxy-connection", "connection"):
                    continue
                out.append("%s: %s" % (name, value))
            out.append("Connection: close")
            upstream.sendall(("\r\n".join(out) + "\r\n\r\n").encode("latin-1") + body)
            while True:
                data = upstream.recv(65536)
                if not data:
                    break
                self.wfile.write(data)
            self.wfile.flush()
            upstream.close()
            return


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=120)
    ARGS = parser.parse_args()
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Timer(ARGS.lifetime, lambda: os._exit(0)).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

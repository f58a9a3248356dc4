#!/usr/bin/env python3
"""A small HTTP(S) server for the transfer tests.

Listens on 127.0.0.1 on a free port and prints the port as its first line of output. The
request's path chooses the answer (see answer()). With --cert and --key it speaks TLS. It stops
on SIGTERM, or by itself after --lifetime seconds so that a crashed test never leaves it behind.
"""
import argparse
import http.server
import os
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse


def pattern(size):
    return bytes((i * 7 + 3) % 256 for i in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Folder of the files the "file" answer serves (--root).
    root = None

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.answer()

    def do_GET(self):
        self.answer()

    def send_body(self, code, body, headers=(), length=True):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def cut(self):
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def hold(self, seconds=600):
        """Sends nothing more until the client goes away (or seconds pass), then closes."""
        self.wfile.flush()
        end = time.time() + seconds
        while time.time() < end:
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable:
                break
        self.cut()

    def drip(self, data, interval):
        """The headers, then data one byte every interval seconds."""
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for i in range(len(data)):
            self.wfile.write(data[i : i + 1])
            self.wfile.flush()
            time.sleep(interval)

    def oversend(self, size, announce):
        """size bytes as fast as they go, announced or delimited by the connection's end."""
        self.send_response(200)
        if announce:
            self.send_header("Content-Length", str(size))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        block = pattern(65536)
        sent = 0
        while sent < size:
            n = min(len(block), size - sent)
            self.wfile.write(block[:n])
            sent += n
        self.cut()

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path, _, query = self.path.partition("?")
        parts = path.strip("/").split("/")
        name = parts[0]
        arg = parts[1] if len(parts) > 1 else "0"
        try:
            if name == "echo":
                # What arrived, one "name=value" line each.
                lines = ["method=" + self.command, "path=" + self.path, "body=" + body.decode("latin-1")]
                for header in ("Accept", "Content-type", "User-Agent", "Proxy-Authorization", "Expect"):
                    lines.append(header.lower() + "=" + (self.headers.get(header) or ""))
                self.send_body(200, ("\n".join(lines) + "\n").encode("latin-1"))
            elif name == "bytes":
                self.send_body(200, pattern(int(arg)))
            elif name == "status":
                code = int(arg)
                if code == 204:
                    self.send_response(204)
                    self.end_headers()
                else:
                    self.send_body(code, b"status %d" % code)
            elif name == "redirect":
                self.send_body(int(arg), b"moved", [("Location", "http://127.0.0.1/next?a=1")])
            elif name == "redirect-lower":
                # The header's name in lower case, as HTTP allows.
                self.send_body(int(arg), b"moved", [("location", "http://127.0.0.1/lower")])
            elif name == "redirect-bare":
                self.send_body(int(arg), b"moved")
            elif name == "short":
                # Announces arg bytes, sends half of them and closes.
                size = int(arg)
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                self.wfile.write(pattern(size)[: size // 2])
                self.cut()
            elif name == "nolength":
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(pattern(int(arg)))
                self.cut()
            elif name == "slow":
                # arg blocks of 100 bytes, one every 200 ms.
                blocks = int(arg)
                data = pattern(blocks * 100)
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                for i in range(blocks):
                    self.wfile.write(data[i * 100 : (i + 1) * 100])
                    self.wfile.flush()
                    time.sleep(0.2)
            elif name == "hold-before":
                # The request read, then nothing at all.
                self.hold()
            elif name == "hold-after":
                # The headers of arg bytes, then nothing.
                self.send_response(200)
                self.send_header("Content-Length", str(int(arg)))
                self.end_headers()
                self.hold()
            elif name == "drip":
                # 100 bytes, one every arg milliseconds.
                self.drip(pattern(100), int(arg) / 1000.0)
            elif name == "oversend":
                # arg bytes announced and sent; "oversend-nolength" the same without a length.
                self.oversend(int(arg), True)
            elif name == "oversend-nolength":
                self.oversend(int(arg), False)
            elif name == "file" and Handler.root:
                # A file of the --root folder (its base name only), sent with sendfile.
                path = os.path.join(Handler.root, os.path.basename(urllib.parse.unquote(arg)))
                if not os.path.isfile(path):
                    self.send_body(404, b"no such file")
                    return
                with open(path, "rb") as f:
                    self.send_response(200)
                    self.send_header("Content-Length", str(os.fstat(f.fileno()).st_size))
                    self.end_headers()
                    self.wfile.flush()
                    self.connection.sendfile(f)
            elif name == "get" and Handler.root:
                # The update server's script: the --root file named by the FileName query value;
                # a file "<name>.status" beside it holding a code answers that code instead.
                wanted = os.path.basename(urllib.parse.parse_qs(query).get("FileName", [""])[0])
                path = os.path.join(Handler.root, wanted)
                failures = path + ".failures"
                if os.path.isfile(failures):
                    # "<name>.failures" holding n: the next n requests are answered 500.
                    with open(failures) as f:
                        left = int(f.read().strip() or 0)
                    if left > 0:
                        with open(failures, "w") as f:
                            f.write(str(left - 1))
                        self.send_body(500, b"try again")
                        return
                if os.path.isfile(path + ".stall"):
                    # Headers, then nothing, the connection held open.
                    self.send_response(200)
                    self.send_header("Content-Length", str(os.path.getsize(path)))
                    self.end_headers()
                    self.hold()
                    return
                if os.path.isfile(path + ".hold"):
                    # Nothing at all, the connection held open.
                    self.hold()
                    return
                if os.path.isfile(path + ".drip"):
                    # The file one byte at a time, the milliseconds between them in the mark.
                    with open(path + ".drip") as f:
                        interval = int(f.read().strip() or 100) / 1000.0
                    with open(path, "rb") as f:
                        self.drip(f.read(), interval)
                    return
                if os.path.isfile(path + ".oversend"):
                    # The mark's number of bytes instead of the file, announced ("nolength" after
                    # the number: delimited by the connection's end).
                    with open(path + ".oversend") as f:
                        words = f.read().split()
                    self.oversend(int(words[0]), len(words) < 2)
                    return
                if os.path.isfile(path + ".slow"):
                    # The file in blocks of 100 bytes, one every 200 ms.
                    with open(path, "rb") as f:
                        data = f.read()
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    for i in range(0, len(data), 100):
                        self.wfile.write(data[i : i + 100])
                        self.wfile.flush()
                        time.sleep(0.2)
                    return
                if os.path.isfile(path + ".status"):
                    with open(path + ".status") as f:
                        code = int(f.read().strip())
                    if code == 204:
                        self.send_response(204)
                        self.end_headers()
                    else:
                        self.send_body(code, b"status %d" % code)
                elif not wanted or not os.path.isfile(path):
                    self.send_body(404, b"no such file")
                else:
                    with open(path, "rb") as f:
                        self.send_body(200, f.read())
            elif name == "trickle":
                # Announces a megabyte and sends 100 bytes every 50 ms for at most 10 s.
                self.send_response(200)
                self.send_header("Content-Length", "1000000")
                self.end_headers()
                for _ in range(200):
                    self.wfile.write(pattern(100))
                    self.wfile.flush()
                    time.sleep(0.05)
                self.cut()
            else:
                self.send_body(404, b"unknown")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=120)
    parser.add_argument("--root")
    args = parser.parse_args()
    Handler.root = args.root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

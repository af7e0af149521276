#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for download tests. Prints its port on the first line of stdout.

Paths:
  /files/<name>               the file <root>/<name> with its length (and the text of <root>/<name>.header as
                              an "X-Amb-Signature" header when that file exists)
  /nolength/<name>            the same without a length (the end of the body is the end of the connection)
  /status/<code>/<name>       an answer with that status code and a short body
  /redirect/<name>?to=<url>   302 to <url> (a "code" query item picks another 3xx code)
  /stall/<name>               the length of <root>/<name>, its first MiB, then nothing until the client leaves
POST paths (the body and headers of each are kept as post-<n>.body and post-<n>.headers beside the log):
  /answer/<code>/<name>/...   an answer with that status code and the file <root>/<name> as its body ("-": none);
                              a 3xx answer points to /answer/200/-/moved
  /stall/...                  reads the request, then answers nothing until the client leaves
Every request path is appended to the log file, one per line, before it is answered.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import urllib.parse

CHUNK = 1 << 20


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(self.server.log_path, "a") as log:
            log.write(self.path + "\n")
        parsed = urllib.parse.urlsplit(self.path)
        parts = parsed.path.strip("/").split("/")
        query = urllib.parse.parse_qs(parsed.query)
        kind = parts[0] if parts else ""
        if kind == "files" and len(parts) == 2:
            return self.send_file(parts[1], with_length=True)
        if kind == "nolength" and len(parts) == 2:
            return self.send_file(parts[1], with_length=False)
        if kind == "stall" and len(parts) == 2:
            return self.stall(parts[1])
        if kind == "status" and len(parts) == 3:
            return self.answer(int(parts[1]), b"scripted answer\n")
        if kind == "redirect" and "to" in query:
            self.send_response(int(query.get("code", ["302"])[0]))
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.answer(404, b"not here\n")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with self.server.post_lock:
            self.server.posts += 1
            number = self.server.posts
        # The log line first, then each file whole under its final name, body last: a test that sees a post
        # sees all of it, and its path in the log.
        with open(self.server.log_path, "a") as log:
            log.write(self.path + "\n")
        folder = os.path.dirname(self.server.log_path)
        for suffix, data in (("headers", str(self.headers).encode()), ("body", body)):
            final = os.path.join(folder, "post-%d.%s" % (number, suffix))
            with open(final + ".part", "wb") as kept:
                kept.write(data)
            os.rename(final + ".part", final)
        parts = urllib.parse.urlsplit(self.path).path.strip("/").split("/")
        if parts[0] == "stall":
            self.connection.settimeout(60)
            try:
                self.connection.recv(1)
            except Exception:
                pass
            return
        if parts[0] != "answer" or len(parts) < 3:
            return self.answer(404, b"not here\n")
        code = int(parts[1])
        answer = b""
        if parts[2] != "-":
            path = self.path_of(parts[2])
            answer = open(path, "rb").read() if path else b""
        if 300 <= code < 400:
            self.send_response(code)
            self.send_header("Location", "/answer/200/-/moved")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)
            return
        self.answer(code, answer)

    def answer(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def path_of(self, name):
        path = os.path.join(self.server.root, os.path.basename(name))
        return path if os.path.isfile(path) else None

    def send_file(self, name, with_length):
        path = self.path_of(name)
        if path is None:
            return self.answer(404, b"no such file\n")
        self.send_response(200)
        if with_length:
            self.send_header("Content-Length", str(os.path.getsize(path)))
        header = path + ".header"
        if os.path.isfile(header):
            self.send_header("X-Amb-Signature", open(header).read().strip())
        self.end_headers()
        with open(path, "rb") as f:
            while True:
                block = f.read(CHUNK)
                if not block:
                    break
                self.wfile.write(block)

    def stall(self, name):
        path = self.path_of(name)
        if path is None:
            return self.answer(404, b"no such file\n")
        self.send_response(200)
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        with open(path, "rb") as f:
            self.wfile.write(f.read(CHUNK))
        self.wfile.flush()
        self.connection.settimeout(60)
        try:
            self.connection.recv(1)
        except Exception:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.log_path = args.log
    server.posts = 0
    server.post_lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

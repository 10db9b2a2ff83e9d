#!/usr/bin/env python3
"""serve.py: the web page's local server (./corvelle web): a folder served
on one address with byte ranges (so a song given by ?audio= can be seeked)
and gzip for the text files, from Python's standard library alone.

    python3 serve.py DIRECTORY [--port N] [--bind ADDRESS]
"""
import argparse
import functools
import gzip
import http.server
import io
import os
import re
import sys

# Files sent gzipped to a browser that takes it (never a byte range of them).
GZIPPED = {".html", ".js", ".mjs", ".css", ".wasm", ".json", ".svg", ".txt"}
RANGE = re.compile(r"^bytes=(\d*)-(\d*)$")


def byte_range(header, size):
    """(start, end) inclusive of a one-range Range header for a file of size
    bytes; None for a header this server does not take (then the whole file
    is sent); "bad" for a range that lies outside the file (416)."""
    match = RANGE.match(header.strip())
    if not match or match.group(1) == match.group(2) == "":
        return None
    first, last = match.group(1), match.group(2)
    if first == "":  # the last N bytes
        count = int(last)
        if count == 0 or size == 0:
            return "bad"
        return max(0, size - count), size - 1
    start = int(first)
    end = size - 1 if last == "" else min(int(last), size - 1)
    if start >= size or (last != "" and int(last) < start):
        return "bad"
    return start, end


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".mjs": "text/javascript",
                      ".ini": "application/octet-stream"}

    def log_message(self, *args):  # quiet: the launcher says where it serves
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            return super().send_head()  # the folder's index.html, or a redirect to the slash
        try:
            body = open(path, "rb")
        except OSError:
            self.send_error(404, "File not found")
            return None
        try:
            size = os.fstat(body.fileno()).st_size
            kind = self.guess_type(path)
            wanted = self.headers.get("Range")
            span = byte_range(wanted, size) if wanted else None
            if span == "bad":
                body.close()
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{size}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            if span is not None:
                start, end = span
                body.seek(start)
                self.send_response(206)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
                self.send_header("Content-Length", str(end - start + 1))
                self.send_header("Accept-Ranges", "bytes")
                self.end_headers()
                return _Slice(body, end - start + 1)
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Accept-Ranges", "bytes")
            takes_gzip = "gzip" in self.headers.get("Accept-Encoding", "")
            if os.path.splitext(path)[1] in GZIPPED:
                self.send_header("Vary", "Accept-Encoding")
                if takes_gzip:
                    packed = gzip.compress(body.read(), 6)
                    body.close()
                    self.send_header("Content-Encoding", "gzip")
                    self.send_header("Content-Length", str(len(packed)))
                    self.end_headers()
                    return _Bytes(packed)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            return body
        except Exception:
            body.close()
            raise


class _Slice:
    """The next `count` bytes of an open file, read as send_head's caller reads."""

    def __init__(self, body, count):
        self.body, self.left = body, count

    def read(self, n=-1):
        n = self.left if n < 0 else min(n, self.left)
        data = self.body.read(n)
        self.left -= len(data)
        return data

    def close(self):
        self.body.close()


class _Bytes(_Slice):
    def __init__(self, data):
        super().__init__(io.BytesIO(data), len(data))


def main():
    parser = argparse.ArgumentParser(description="Serves the web page's folder with byte ranges and gzip.")
    parser.add_argument("directory")
    parser.add_argument("--port", type=int, default=8024)
    parser.add_argument("--bind", default="127.0.0.1")
    options = parser.parse_args()
    handler = functools.partial(Handler, directory=options.directory)
    http.server.ThreadingHTTPServer.allow_reuse_address = True
    try:
        server = http.server.ThreadingHTTPServer((options.bind, options.port), handler)
    except OSError as e:
        sys.exit(f"serve.py: cannot serve on {options.bind}:{options.port}: {e.strerror}")
    print(f"http://{options.bind}:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()

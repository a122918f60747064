#!/usr/bin/env python3
"""Test server for the HTTP transport tests: plain HTTP and a TLS port with a self-signed
certificate made at start with openssl. Each path picks a behaviour (see Handler).

Usage: http_test_server.py --port-file F --stop-file S
Writes "http=N" and "https=M" lines to F once listening, and the TLS port's certificate,
which is its own CA, as tls-ca.pem beside F; the plain port also answers requests made to a
proxy ("GET http://host/path") with "proxied http://host/path"; stops when S appears, when the
program that started it is gone, or after five idle minutes, so a test that dies never
leaves it behind.
"""
import argparse
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 65536
IDLE_LIMIT_S = 300
last_request = time.monotonic()
stopping = threading.Event()
recorded = []  # (prefix, request text) of the service stand-in's calls
SERVICE_PREFIXES = ("ok", "refuse", "dropped")
recorded_lock = threading.Lock()


def pattern(n):
    """The bytes /bytes/N serves: i mod 251, so a shifted or lost chunk shows."""
    block = bytes(i % 251 for i in range(251))
    return (block * (n // 251 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        """Reads the request body in chunks; returns (length, crc32, first 4 KiB)."""
        left = int(self.headers.get("Content-Length") or 0)
        total, crc, head = 0, 0, b""
        while left > 0:
            data = self.rfile.read(min(CHUNK, left))
            if not data:
                break
            left -= len(data)
            total += len(data)
            crc = zlib.crc32(data, crc)
            if len(head) < 4096:
                head += data[: 4096 - len(head)]
        return total, crc, head

    def handle_any(self):
        global last_request
        last_request = time.monotonic()
        if self.path.startswith("http://"):
            # Asked as a proxy is asked, with the whole address: the proxy stand-in answers
            # itself, so a host that does not exist shows that the request went through it.
            self.read_body()
            return self.reply(200, ("proxied " + self.path).encode("utf-8"))
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        query = urllib.parse.parse_qs(url.query)
        kind = parts[0]
        if kind.startswith(SERVICE_PREFIXES):
            return self.service_call("/" + kind)
        if kind == "status":  # /status/CODE?body=TEXT[&retry_after=VALUE]
            length, _, _ = self.read_body()
            body = query.get("body", [""])[0].encode("utf-8")
            if "retry_after" not in query:
                return self.reply(int(parts[1]), body)
            self.send_response(int(parts[1]))
            self.send_header("Retry-After", query["retry_after"][0])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if kind == "bytes":  # /bytes/N: N pattern bytes
            self.read_body()
            n = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            data = memoryview(pattern(n))
            for i in range(0, n, CHUNK):
                self.wfile.write(data[i : i + CHUNK])
            return
        if kind == "redirect":  # /redirect/CODE?to=URL, with a body of its own
            self.read_body()
            body = b"moved elsewhere"
            self.send_response(int(parts[1]))
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if kind == "notutf8":
            self.read_body()
            return self.reply(200, b"ok \xff\xfe bytes", "application/octet-stream")
        if kind == "echo":  # method, path, header lines, body length, CRC-32 and start
            length, crc, head = self.read_body()
            lines = [f"method {self.command}", f"path {self.path}"]
            lines += [f"header {name}: {value}" for name, value in self.headers.items()]
            lines += [f"body-length {length}", f"body-crc32 {crc}"]
            try:
                head.decode("utf-8")
            except UnicodeDecodeError:
                head = b"(binary)"
            text = "\n".join(lines).encode("utf-8") + b"\nbody " + head
            return self.reply(200, text)
        if kind == "drop":  # promises 100000 bytes, sends 1000, closes
            self.read_body()
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 1000)
            self.wfile.flush()
            self.close_now()
            return
        if kind == "hugeheader":  # a status line and one header line of 200 KiB
            self.read_body()
            self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Huge: " + b"h" * (200 * 1024) + b"\r\n"
                             b"Content-Length: 2\r\n\r\nok")
            self.wfile.flush()
            self.close_now()
            return
        if kind == "nothttp":  # a reply without a status line
            self.read_body()
            self.wfile.write(b"SSH-2.0-OpenSSH_9.2\r\nnot a web server\r\n")
            self.wfile.flush()
            self.close_now()
            return
        if kind == "nothing":  # closes without a reply
            self.read_body()
            self.close_now()
            return
        if kind == "silent":  # never answers
            self.read_body()
            stopping.wait(60)
            self.close_now()
            return
        if kind == "stall":  # headers and part of the body, then silence
            self.read_body()
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"y" * 1000)
            self.wfile.flush()
            stopping.wait(60)
            self.close_now()
            return
        if kind == "drip":  # a byte of the body every 200 ms, for a minute
            self.read_body()
            self.send_response(200)
            self.send_header("Content-Length", "300")
            self.end_headers()
            for _ in range(300):
                self.wfile.write(b"d")
                self.wfile.flush()
                if stopping.wait(0.2):
                    break
            self.close_now()
            return
        if kind in ("hangup", "stopread"):  # takes 64 KiB of the body, then closes or idles
            self.rfile.read(CHUNK)
            if kind == "stopread":
                stopping.wait(60)
            self.close_now()
            return
        if kind == "requests":  # /requests/PREFIX: the service calls recorded under PREFIX
            self.read_body()
            prefix = "/" + "/".join(parts[1:])
            with recorded_lock:
                texts = [t + "\n=====\n" for p, t in recorded if p == prefix]
            return self.reply(200, "".join(texts).encode("utf-8"))
        self.read_body()
        return self.reply(404, b"no such test path")

    def service_call(self, prefix):
        """Service stand-in for the API client under a prefix that picks the reply: /ok...
        200 JSON, /refuse... 401 plain text, /dropped... no reply at all."""
        length, _, head = self.read_body()
        text = f"{self.command} {self.path}\n"
        text += "".join(f"{name}: {value}\n" for name, value in self.headers.items())
        text += "\n" + head.decode("utf-8", "replace")
        with recorded_lock:
            recorded.append((prefix, text))
        if prefix.startswith("/refuse"):
            return self.reply(401, b"Unauthorized")
        if prefix.startswith("/dropped"):
            return self.close_now()
        return self.reply(200, b'{"relay_name":"test relay"}', "application/json")

    def close_now(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--stop-file", required=True)
    args = parser.parse_args()

    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    folder = tempfile.mkdtemp(prefix="relay-tls-")
    try:
        cert, key = make_certificate(folder)
        # The certificate is its own CA: a test that trusts it reaches the TLS port.
        shutil.copyfile(cert, os.path.join(os.path.dirname(args.port_file), "tls-ca.pem"))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for server in (plain, secure):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(f"http={plain.server_address[1]}\nhttps={secure.server_address[1]}\n")
    os.replace(temp, args.port_file)

    parent = os.getppid()
    while (not os.path.exists(args.stop_file) and os.getppid() == parent
           and time.monotonic() - last_request < IDLE_LIMIT_S):
        time.sleep(0.2)
    stopping.set()
    plain.shutdown()
    secure.shutdown()
    # Removing the stop file tells the test that the server is gone.
    try:
        os.remove(args.stop_file)
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

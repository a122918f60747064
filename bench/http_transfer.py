#!/usr/bin/env python3
"""Download and upload of a 200 MiB file on 127.0.0.1 through TRelayHttp (bench program
http_bench) and through the curl command line, against the same server in the same run.
Prints throughput of both, the ratio, and the peak resident memory of each process.

Usage: bench/http_transfer.py [--build build/linux] [--size-mib 200] [--rounds 5]
Goals: throughput at least 0.9x curl's, peak resident memory of http_bench at most 16 MiB.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BLOCK = 1 << 20


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    source = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        size = os.path.getsize(self.source)
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.flush()
        with open(self.source, "rb") as f:
            self.connection.sendfile(f)

    def do_PUT(self):
        left = int(self.headers.get("Content-Length") or 0)
        buffer = memoryview(bytearray(BLOCK))
        pending = self.rfile.read1(min(left, BLOCK)) if left else b""
        left -= len(pending)
        while left > 0:
            n = self.connection.recv_into(buffer, min(left, BLOCK))
            if n == 0:
                break
            left -= n
        body = b"stored"
        self.send_response(200 if left == 0 else 400)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def sample_peak(pid):
    """VmHWM of a running process in KiB, or 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(command):
    """Runs a command; returns (seconds, peak resident KiB, CPU seconds). The peak is the process's own
    report when it gives one ("peak-rss-kib N"), else the last of samples taken every 5 ms
    (VmHWM only grows). getrusage cannot be used: its maximum counts the memory that the
    forked child still shared with this script before exec."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    peak = 0
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        peak = max(peak, sample_peak(process.pid))
        time.sleep(0.005)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    output = process.stdout.read()
    if process.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}")
    words = output.split()
    if "peak-rss-kib" in words:
        peak = int(words[words.index("peak-rss-kib") + 1])
    return seconds, peak, usage.ru_utime + usage.ru_stime


def best_of_both(ours, theirs, rounds, check=None):
    """Alternates the two commands round by round, so a busy moment of the machine hits
    both alike; returns the best time and the highest peak of each."""
    results = {"ours": [], "theirs": []}
    for _ in range(rounds):
        for name, command in (("theirs", theirs), ("ours", ours)):
            results[name].append(run(command))
            if check:
                check()
    return [(min(r[0] for r in results[n]), max(r[1] for r in results[n]), min(r[2] for r in results[n]))
            for n in ("ours", "theirs")]


def main():
    parser = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--build", default=os.path.join(root, "build", "linux"))
    parser.add_argument("--size-mib", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "http_bench")
    curl = shutil.which("curl")
    if not os.path.exists(bench) or not curl:
        sys.exit("needs the Linux build's bench/http_bench and curl")

    folder = tempfile.mkdtemp(prefix="relay-bench-")
    try:
        source = os.path.join(folder, "source.zip")
        with open(source, "wb") as f:
            chunk = os.urandom(BLOCK)
            for _ in range(args.size_mib):
                f.write(chunk)
        Handler.source = source
        server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{server.server_address[1]}/input.zip"
        target = os.path.join(folder, "download.zip")
        size = os.path.getsize(source)

        def same_size():
            if os.path.getsize(target) != size:
                sys.exit("download incomplete")
            os.remove(target)

        env_note = "" if not any(k.lower().endswith("_proxy") for k in os.environ) else " (proxy variables set!)"
        rows = [
            ("download", [bench, "download", url, target], [curl, "-sS", "-f", "-o", target, url]),
            ("upload", [bench, "upload", url, source], [curl, "-sS", "-f", "-o", os.devnull, "-T", source, url]),
        ]
        print(f"{args.size_mib} MiB over 127.0.0.1, best of {args.rounds} rounds{env_note}")
        print(f"{'':9} {'TRelayHttp':>14} {'curl':>14} {'ratio':>7} {'RSS ours':>10} {'RSS curl':>10}"
              f" {'CPU ours':>9} {'CPU curl':>9}")
        ok = True
        for name, ours_cmd, curl_cmd in rows:
            check = same_size if name == "download" else None
            (ours_s, ours_kib, ours_cpu), (curl_s, curl_kib, curl_cpu) = best_of_both(
                ours_cmd, curl_cmd, args.rounds, check)
            ours_rate, curl_rate = size / ours_s / BLOCK, size / curl_s / BLOCK
            ratio = ours_rate / curl_rate
            print(f"{name:9} {ours_rate:9.0f} MiB/s {curl_rate:9.0f} MiB/s {ratio:7.2f} "
                  f"{ours_kib / 1024:6.1f} MiB {curl_kib / 1024:6.1f} MiB {ours_cpu:8.2f}s {curl_cpu:8.2f}s")
            ok = ok and ratio >= 0.9 and ours_kib <= 16 * 1024
        print("goals (ratio >= 0.9, RSS <= 16 MiB):", "met" if ok else "NOT met")
        print(f"load average during the run: {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs"
              " (a busy machine makes the wall-clock ratio noisy; CPU seconds are steadier)")
        server.shutdown()
        return 0 if ok else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A local stand-in of the relay build service on 127.0.0.1, for tests and the demo.

Standard library only. See README.md beside this file for the endpoints, options, the
fault script and the request record.
"""

import argparse
import http.server
import itertools
import json
import os
import secrets
import shutil
import signal
import socket
import socketserver
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid
import zipfile

ARRIVALS = itertools.count(1)

HOST = "127.0.0.1"
DEFAULT_TOKEN = "brt_m_devservice0000000000000000"
ENDPOINTS = ("hello", "poll", "start", "finish", "download", "upload")
PROJECT_SUFFIXES = (".dproj", ".dpr", ".lpr", ".dpk")
CHUNK = 64 * 1024


def mask_token(text):
    """Cuts a token to its first six characters, as the connector's own log does."""
    return text[:6] + "***" if text else text


# ---------------------------------------------------------------------------------------
# Faults


class Fault:
    """One scripted misbehaviour of one endpoint, applied to the next `times` requests.

    status: answer with this status (and `body`) instead of the normal reply;
    delay: seconds to wait first (alone it only slows the normal reply down);
    drop: close the connection without answering;
    truncate: (download) announce the whole file but send only half of it, then close;
    drip: send the reply's body one byte every `drip` seconds (a reply that never idles);
    die: end the whole service at once after reading the request, without an answer;
    lose: handle the request as usual, then close the connection instead of answering (the
          reply is lost on the way, after the service acted on the request);
    after: let that many requests of the endpoint through untouched first.
    """

    def __init__(self, endpoint, status=None, body=None, body_text=None, delay=0.0,
                 drop=False, truncate=False, times=1, after=0, drip=0.0, die=False, lose=False):
        if endpoint not in ENDPOINTS:
            raise ValueError("unknown endpoint %r (one of %s)" % (endpoint, ", ".join(ENDPOINTS)))
        self.endpoint = endpoint
        self.status = status
        self.body = body
        self.body_text = body_text
        self.delay = float(delay or 0)
        self.drop = bool(drop)
        self.truncate = bool(truncate)
        self.times = times  # None: always
        self.after = int(after or 0)
        self.drip = float(drip or 0)
        self.die = bool(die)
        self.lose = bool(lose)

    @classmethod
    def from_dict(cls, d):
        known = {"endpoint", "status", "body", "body_text", "delay", "drop", "truncate", "times",
                 "after", "drip", "die", "lose"}
        unknown = set(d) - known
        if unknown:
            raise ValueError("unknown fault field(s): %s" % ", ".join(sorted(unknown)))
        times = d.get("times", 1)
        if times in ("always", -1):
            times = None
        return cls(d["endpoint"], d.get("status"), d.get("body"), d.get("body_text"),
                   d.get("delay", 0), d.get("drop", False), d.get("truncate", False), times,
                   d.get("after", 0), d.get("drip", 0), d.get("die", False), d.get("lose", False))

    @classmethod
    def from_option(cls, text):
        """ENDPOINT:ACTION[:TIMES]; ACTION is a status, drop, truncate, die, lose, delay=SECONDS
        or drip=SECONDS."""
        parts = text.split(":")
        if len(parts) not in (2, 3):
            raise ValueError("fault %r is not ENDPOINT:ACTION[:TIMES]" % text)
        endpoint, action = parts[0], parts[1]
        times = 1
        if len(parts) == 3:
            times = None if parts[2] == "always" else int(parts[2])
        kwargs = {}
        if action == "drop":
            kwargs["drop"] = True
        elif action == "truncate":
            kwargs["truncate"] = True
        elif action == "die":
            kwargs["die"] = True
        elif action == "lose":
            kwargs["lose"] = True
        elif action.startswith("delay="):
            kwargs["delay"] = float(action[len("delay="):])
        elif action.startswith("drip="):
            kwargs["drip"] = float(action[len("drip="):])
        else:
            kwargs["status"] = int(action)
        return cls(endpoint, times=times, **kwargs)

    def describe(self):
        parts = []
        if self.delay:
            parts.append("delay=%g" % self.delay)
        if self.drop:
            parts.append("drop")
        if self.truncate:
            parts.append("truncate")
        if self.drip:
            parts.append("drip=%g" % self.drip)
        if self.die:
            parts.append("die")
        if self.lose:
            parts.append("lose")
        if self.status is not None:
            parts.append(str(self.status))
        return ",".join(parts) or "none"


class FaultPlan:
    """The scripted faults, consumed in order per endpoint."""

    def __init__(self):
        self._faults = {e: [] for e in ENDPOINTS}
        self._seen = {e: 0 for e in ENDPOINTS}
        self._lock = threading.Lock()

    def add(self, fault):
        self._faults[fault.endpoint].append(fault)

    def take(self, endpoint):
        """The fault for this request of the endpoint, or None; counts the request."""
        with self._lock:
            self._seen[endpoint] += 1
            for fault in self._faults[endpoint]:
                if fault.after > 0:
                    fault.after -= 1
                    return None
                if fault.times is None:
                    return fault
                if fault.times > 0:
                    fault.times -= 1
                    return fault
            return None


# ---------------------------------------------------------------------------------------
# Jobs


def find_project_file(names):
    """The project file to build: the first .dproj, else .dpr, .lpr, .dpk at the top level."""
    top = sorted(n for n in names if "/" not in n.rstrip("/"))
    for suffix in PROJECT_SUFFIXES:
        for name in top:
            if name.lower().endswith(suffix):
                return name
    return ""


def zip_folder(folder, target):
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zf:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                full = os.path.join(root, name)
                if os.path.islink(full):
                    continue
                zf.write(full, os.path.relpath(full, folder).replace(os.sep, "/"))


class Job:
    def __init__(self, job_id, zip_path, request, extra, start_reply):
        self.id = job_id
        self.zip_path = zip_path
        self.request = request
        self.extra = extra              # members merged into the job object (or replacing it)
        self.start_reply = start_reply  # members of the start reply that override the defaults
        self.state = "queued"
        self.download_key = secrets.token_hex(8)
        self.upload_key = secrets.token_hex(8)


class JobBoard:
    """Queued, handed-out, started and finished jobs, with a condition that wakes held polls."""

    def __init__(self, store, defaults):
        self.store = store
        self.defaults = defaults
        self.jobs = {}
        self.queue = []
        self.cond = threading.Condition()
        self.finished = 0

    def add(self, spec, source_label):
        """Queues one job from a spec: {"project": dir} or {"zip": file}, plus request fields."""
        job_id = spec.get("id") or str(uuid.uuid4())
        zip_path = os.path.join(self.store, "input-%s.zip" % secrets.token_hex(6))
        if spec.get("project"):
            zip_folder(spec["project"], zip_path)
        elif spec.get("zip"):
            shutil.copyfile(spec["zip"], zip_path)
        else:
            zipfile.ZipFile(zip_path, "w").close()
        project_file = spec.get("project_file")
        if project_file is None:
            try:
                with zipfile.ZipFile(zip_path) as zf:
                    project_file = find_project_file(zf.namelist())
            except zipfile.BadZipFile:
                project_file = ""
        request = {
            "project_file": project_file,
            "platform": spec.get("platform", self.defaults["platform"]),
            "config": spec.get("config", self.defaults["config"]),
            "timeout_minutes": spec.get("timeout_minutes", self.defaults["timeout_minutes"]),
            "allow_build_events": spec.get("allow_build_events",
                                           self.defaults["allow_build_events"]),
        }
        start_reply = {}
        for key in ("max_bytes", "start_timeout_minutes"):
            if key in spec:
                start_reply[key] = spec[key]
        job = Job(job_id, zip_path, request, spec.get("job"), start_reply)
        with self.cond:
            self.jobs[job_id] = job
            self.queue.append(job)
            self.cond.notify_all()
        say("queued job %s from %s" % (job_id, source_label))
        return job

    def take(self, hold_seconds, stopping):
        """The next queued job, waiting up to hold_seconds for one; None when none came."""
        deadline = time.monotonic() + hold_seconds
        with self.cond:
            while not self.queue:
                left = deadline - time.monotonic()
                if left <= 0 or stopping.is_set():
                    return None
                self.cond.wait(min(left, 0.25))
            job = self.queue.pop(0)
            job.state = "assigned"
            return job

    def get(self, job_id):
        with self.cond:
            return self.jobs.get(job_id)

    def busy(self):
        with self.cond:
            return bool(self.queue) or any(j.state in ("assigned", "started")
                                           for j in self.jobs.values())


class DropFolder(threading.Thread):
    """Queues every *.zip that appears in a folder (with an optional NAME.json beside it)."""

    def __init__(self, folder, board, stopping):
        super().__init__(daemon=True)
        self.folder = folder
        self.board = board
        self.stopping = stopping
        self.sizes = {}

    def run(self):
        taken = os.path.join(self.folder, "queued")
        os.makedirs(taken, exist_ok=True)
        while not self.stopping.wait(0.3):
            try:
                names = sorted(os.listdir(self.folder))
            except OSError:
                continue
            for name in names:
                path = os.path.join(self.folder, name)
                if not name.lower().endswith(".zip") or not os.path.isfile(path):
                    continue
                size = os.path.getsize(path)
                # A file still being written changes size between two looks.
                if self.sizes.get(name) != size:
                    self.sizes[name] = size
                    continue
                del self.sizes[name]
                spec = {}
                sidecar = path[:-4] + ".json"
                if os.path.isfile(sidecar):
                    try:
                        with open(sidecar, encoding="utf-8") as f:
                            spec = json.load(f)
                    except (OSError, ValueError) as e:
                        say("ignoring %s: %s" % (sidecar, e))
                    os.replace(sidecar, os.path.join(taken, os.path.basename(sidecar)))
                spec["zip"] = path
                self.board.add(spec, path)
                os.replace(path, os.path.join(taken, name))


# ---------------------------------------------------------------------------------------
# Recording


class Recorder:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        if path:
            open(path, "w").close()

    def write(self, entry):
        if not self.path:
            return
        line = json.dumps(entry, ensure_ascii=False)
        with self.lock:
            with open(self.path, "a", encoding="utf-8") as f:
                f.write(line + "\n")


def say(text):
    print("devservice: " + text, flush=True)


# ---------------------------------------------------------------------------------------
# HTTP


class DroppedConnection(Exception):
    pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "devservice/1.0"

    # The server object carries the shared state (see Service.start).

    def log_message(self, fmt, *args):
        if self.server.service.verbose:
            say(fmt % args)

    def do_POST(self):
        self.dispatch("POST")

    def do_GET(self):
        self.dispatch("GET")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    # -- plumbing

    def dispatch(self, method):
        service = self.server.service
        service.touch(+1)
        # Entries are written when a request ends, which is not the order they came in;
        # "seq" keeps the arrival order.
        self.entry = {
            "seq": next(ARRIVALS),
            "time": round(time.time(), 3),
            "method": method,
            "path": self.path,
            "endpoint": None,
            "headers": self.recorded_headers(),
            "token_ok": None,
            "body": None,
            "status": None,
            "fault": None,
        }
        try:
            self.route(method)
        except DroppedConnection:
            self.entry["status"] = "dropped"
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        except (BrokenPipeError, ConnectionResetError):
            self.entry["status"] = self.entry["status"] or "client closed"
            self.close_connection = True
        finally:
            service.recorder.write(self.entry)
            service.touch(-1)

    def arrived(self, endpoint):
        """Names the request's endpoint, and says at once that it came (--arrivals)."""
        self.entry["endpoint"] = endpoint
        self.server.service.arrivals.write({"seq": self.entry["seq"], "time": self.entry["time"],
                                            "endpoint": endpoint, "path": self.path})

    def recorded_headers(self):
        headers = {}
        for name, value in self.headers.items():
            if name.lower() == "authorization":
                scheme, _, token = value.partition(" ")
                value = (scheme + " " + mask_token(token)) if token else mask_token(value)
            headers[name] = value
        return headers

    def read_body(self):
        """The request body in memory (JSON calls are small)."""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            return b"".join(self.read_chunks())
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def read_chunks(self):
        while True:
            line = self.rfile.readline()
            size = int(line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return
            yield self.rfile.read(size)
            self.rfile.readline()

    def body_to_file(self, target):
        """Streams the request body into a file; returns the byte count."""
        count = 0
        with open(target, "wb") as out:
            if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                for chunk in self.read_chunks():
                    out.write(chunk)
                    count += len(chunk)
            else:
                left = int(self.headers.get("Content-Length") or 0)
                while left > 0:
                    chunk = self.rfile.read(min(CHUNK, left))
                    if not chunk:
                        raise ConnectionResetError("upload ended early")
                    out.write(chunk)
                    count += len(chunk)
                    left -= len(chunk)
        return count

    def reply(self, status, payload=None, text=None):
        if text is None:
            text = json.dumps(payload if payload is not None else {}, separators=(",", ":"))
        data = text.encode("utf-8") if isinstance(text, str) else text
        if self.lose:
            # The request was acted on; only its answer never arrives.
            self.entry["answered"] = status
            raise DroppedConnection()
        self.entry["status"] = status
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.write_body(data)

    def write_body(self, data):
        """Writes a reply body, a byte at a time with pauses when a drip fault says so."""
        if not self.drip:
            self.wfile.write(data)
            return
        for i in range(len(data)):
            self.wfile.write(data[i:i + 1])
            self.wfile.flush()
            if self.server.service.stopping.wait(self.drip):
                raise DroppedConnection()

    def reply_error(self, status, error, message):
        self.reply(status, {"error": error, "message": message})

    def apply_fault(self, endpoint, drain=None):
        """Applies the scripted fault of this request; True when it answered the request.

        drain reads a request body not read yet, so that a scripted status reaches a client
        still sending instead of a reset connection.
        """
        fault = self.server.service.faults.take(endpoint)
        if fault is None:
            return False
        self.entry["fault"] = fault.describe()
        if fault.die:
            say("dying on a scripted fault of %s" % endpoint)
            sys.stdout.flush()
            os._exit(3)
        if fault.delay:
            self.server.service.stopping.wait(fault.delay)
        if fault.drop:
            raise DroppedConnection()
        self.drip = fault.drip
        if fault.status is not None:
            if drain is not None:
                drain()
            if fault.body_text is not None:
                self.reply(fault.status, text=fault.body_text)
            elif fault.body is not None:
                self.reply(fault.status, fault.body)
            else:
                self.reply(fault.status, {"error": "scripted_fault",
                                          "message": "Scripted fault %d" % fault.status})
            return True
        self.truncate = fault.truncate
        self.lose = fault.lose
        return False

    def token_is_right(self):
        expected = self.server.service.token
        ok = self.headers.get("Authorization", "") == "Bearer " + expected
        self.entry["token_ok"] = ok
        return ok

    def read_json_body(self):
        raw = self.read_body()
        try:
            body = json.loads(raw.decode("utf-8")) if raw else None
        except (UnicodeDecodeError, ValueError):
            body = raw.decode("utf-8", "replace")
        self.entry["body"] = body
        return body

    # -- routes

    def route(self, method):
        self.truncate = False
        self.lose = False
        self.drip = 0.0
        url = urllib.parse.urlsplit(self.path)
        parts = [p for p in url.path.split("/") if p]
        query = urllib.parse.parse_qs(url.query)
        if method == "POST" and parts[:1] == ["relay"]:
            self.route_api(parts[1:])
        elif method == "GET" and len(parts) == 3 and parts[0] == "download":
            self.arrived("download")
            self.serve_download(parts[1], query)
        elif method == "PUT" and len(parts) == 3 and parts[0] == "upload":
            self.arrived("upload")
            self.store_upload(parts[1], query)
        else:
            self.read_body()
            self.reply_error(404, "not_found", "No such endpoint.")

    def route_api(self, parts):
        if parts == ["hello"]:
            endpoint = "hello"
        elif parts == ["poll"]:
            endpoint = "poll"
        elif len(parts) == 3 and parts[0] == "jobs" and parts[2] in ("start", "finish"):
            endpoint = parts[2]
        else:
            self.read_json_body()
            self.reply_error(404, "not_found", "No such endpoint.")
            return
        self.arrived(endpoint)
        body = self.read_json_body()
        token_ok = self.token_is_right()
        if self.apply_fault(endpoint):
            return
        if not token_ok:
            self.reply_error(401, "invalid_token", "The machine token is not valid.")
            return
        service = self.server.service
        if endpoint == "hello":
            service.hellos += 1
            self.reply(200, {"relay_name": service.relay_name})
        elif endpoint == "poll":
            job = service.board.take(service.poll_hold, service.stopping)
            self.reply(200, {"job": service.job_object(job)} if job else {})
        elif endpoint == "start":
            self.start_job(parts[1])
        else:
            self.finish_job(parts[1], body)

    def advance_job(self, job_id, before, after):
        """Moves a job from one state to the next; answers 404 or 409 and returns None when
        the job is unknown or not in the state the call needs."""
        service = self.server.service
        job = service.board.get(job_id)
        if job is None:
            self.reply_error(404, "not_found", "No such job.")
            return None
        with service.board.cond:
            state = job.state
            if state == before:
                job.state = after
        if state != before:
            self.reply_error(409, "conflict", "The job is %s." % state)
            return None
        return job

    def start_job(self, job_id):
        service = self.server.service
        job = self.advance_job(job_id, "assigned", "started")
        if job is None:
            return
        reply = {
            "result_upload_url": service.url("/upload/%s/result.zip?key=%s"
                                             % (job.id, job.upload_key)),
            "max_bytes": service.max_bytes,
            "timeout_minutes": service.start_timeout_minutes
            if service.start_timeout_minutes is not None else job.request["timeout_minutes"],
        }
        if "max_bytes" in job.start_reply:
            reply["max_bytes"] = job.start_reply["max_bytes"]
        if "start_timeout_minutes" in job.start_reply:
            reply["timeout_minutes"] = job.start_reply["start_timeout_minutes"]
        # null in a job spec leaves the member out, so the connector's defaults apply.
        reply = {k: v for k, v in reply.items() if v is not None}
        self.reply(200, reply)

    def finish_job(self, job_id, body):
        service = self.server.service
        job = self.advance_job(job_id, "started", "finished")
        if job is None:
            return
        folder = service.result_folder(job.id)
        with open(os.path.join(folder, "finish.json"), "w", encoding="utf-8") as f:
            json.dump(body, f, ensure_ascii=False)
        ok = isinstance(body, dict) and body.get("exit_code") == 0 and body.get("error_count") == 0
        status = "succeeded" if ok else "failed"
        try:
            self.reply(200, {"status": status})
        finally:
            # Finished whether or not the answer arrives (a lost one included).
            say("job %s finished: %s" % (job.id, status))
            service.job_finished()

    def job_for_file(self, job_id, query, key_attr):
        job = self.server.service.board.get(job_id)
        key = query.get("key", [""])[0]
        if job is None or key != getattr(job, key_attr):
            self.reply_error(404, "not_found", "No such file.")
            return None
        return job

    def serve_download(self, job_id, query):
        if self.apply_fault("download"):
            return
        job = self.job_for_file(job_id, query, "download_key")
        if job is None:
            return
        size = os.path.getsize(job.zip_path)
        self.entry["status"] = 200
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        limit = size // 2 if self.truncate else size
        sent = 0
        with open(job.zip_path, "rb") as f:
            while sent < limit:
                chunk = f.read(min(CHUNK, limit - sent))
                if not chunk:
                    break
                self.write_body(chunk)
                sent += len(chunk)
        if self.truncate:
            self.wfile.flush()
            raise DroppedConnection()

    def store_upload(self, job_id, query):
        if self.apply_fault("upload", drain=lambda: self.body_to_file(os.devnull)):
            return
        job = self.job_for_file(job_id, query, "upload_key")
        if job is None:
            self.close_connection = True
            return
        folder = self.server.service.result_folder(job.id)
        partial = os.path.join(folder, "result.zip.part")
        count = self.body_to_file(partial)
        os.replace(partial, os.path.join(folder, "result.zip"))
        self.entry["body"] = {"bytes": count}
        self.reply(200, {})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Service:
    def __init__(self, args):
        self.token = args.token
        self.relay_name = args.relay_name
        self.poll_hold = args.poll_hold
        self.max_bytes = args.max_bytes
        self.start_timeout_minutes = args.start_timeout_minutes
        self.verbose = args.verbose
        self.exit_after_finish = args.exit_after_finish
        self.idle_exit = args.idle_exit
        self.stopping = threading.Event()
        self.recorder = Recorder(args.record)
        self.arrivals = Recorder(args.arrivals)
        self.results = os.path.abspath(args.results)
        os.makedirs(self.results, exist_ok=True)
        self.store = tempfile.mkdtemp(prefix="devservice-")
        self.board = JobBoard(self.store, {
            "platform": args.platform, "config": args.config,
            "timeout_minutes": args.timeout_minutes,
            "allow_build_events": args.allow_build_events,
        })
        self.faults = FaultPlan()
        self.port = None
        self.hellos = 0
        self.active = 0
        self.last_activity = time.monotonic()
        self.activity_lock = threading.Lock()

    def url(self, path):
        return "http://%s:%d%s" % (HOST, self.port, path)

    def job_object(self, job):
        obj = {
            "id": job.id,
            "kind": "compile",
            "input_zip_url": self.url("/download/%s/input.zip?key=%s" % (job.id, job.download_key)),
            "request": job.request,
        }
        if isinstance(job.extra, dict):
            obj.update(job.extra)
        elif job.extra is not None:
            obj = job.extra  # a scripted job of the wrong shape, as it is
        return obj

    def result_folder(self, job_id):
        folder = os.path.join(self.results, job_id)
        os.makedirs(folder, exist_ok=True)
        return folder

    def touch(self, delta):
        with self.activity_lock:
            self.active += delta
            self.last_activity = time.monotonic()

    def wait_for_requests(self, seconds):
        """Waits up to seconds for the requests being answered to end, so that the one that
        stopped the service (the last finish, say) is in the record before the process goes."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.activity_lock:
                if self.active == 0:
                    return
            time.sleep(0.01)

    def job_finished(self):
        if self.exit_after_finish and not self.board.busy():
            say("every job is finished; stopping")
            self.stopping.set()

    def watch_idle(self):
        while not self.stopping.wait(0.2):
            with self.activity_lock:
                idle = self.active == 0 and time.monotonic() - self.last_activity >= self.idle_exit
            if idle:
                say("idle for %g s; stopping" % self.idle_exit)
                self.stopping.set()


def load_script(path, service, board_specs):
    with open(path, encoding="utf-8") as f:
        script = json.load(f)
    for d in script.get("faults", []):
        service.faults.add(Fault.from_dict(d))
    board_specs.extend(script.get("jobs", []))


def parse_args(argv):
    p = argparse.ArgumentParser(description="Local stand-in of the relay build service.")
    p.add_argument("--port", type=int, default=8787, help="port on 127.0.0.1 (0: any free port)")
    p.add_argument("--token", default=DEFAULT_TOKEN, help="the machine token the service accepts")
    p.add_argument("--relay-name", default="devservice", help="relay_name of the hello reply")
    p.add_argument("--poll-hold", type=float, default=25.0,
                   help="seconds a poll is held when no job is queued")
    p.add_argument("--project", action="append", default=[], metavar="DIR",
                   help="queue a job made from a project folder (zipped here)")
    p.add_argument("--zip", action="append", default=[], metavar="FILE",
                   help="queue a job from a project zip")
    p.add_argument("--drop-dir", metavar="DIR", help="queue every *.zip that appears in DIR")
    p.add_argument("--platform", default="Win32", help="platform of queued jobs")
    p.add_argument("--config", default="Release", help="config of queued jobs")
    p.add_argument("--timeout-minutes", type=int, default=10,
                   help="timeout_minutes of the build request")
    p.add_argument("--allow-build-events", action="store_true",
                   help="queued jobs allow build events")
    p.add_argument("--max-bytes", type=int, default=200 * 1024 * 1024,
                   help="max_bytes of the start reply")
    p.add_argument("--start-timeout-minutes", type=int, default=None,
                   help="timeout_minutes of the start reply (default: the request's)")
    p.add_argument("--results", default="devservice-results", metavar="DIR",
                   help="folder for uploaded results and finish reports")
    p.add_argument("--record", metavar="FILE", help="write every request as a JSON line here")
    p.add_argument("--arrivals", metavar="FILE",
                   help="write a JSON line here as each request arrives, before any fault acts")
    p.add_argument("--script", metavar="FILE", help="JSON file with faults and jobs")
    p.add_argument("--fault", action="append", default=[], metavar="ENDPOINT:ACTION[:TIMES]",
                   help="a scripted fault, e.g. poll:500:3, hello:401:always, upload:drop")
    p.add_argument("--down-for", type=float, default=0.0, metavar="SECONDS",
                   help="hold the port but refuse connections for this long after start")
    p.add_argument("--exit-after-finish", action="store_true",
                   help="stop once a job is finished and no other job is waiting")
    p.add_argument("--idle-exit", type=float, default=0.0, metavar="SECONDS",
                   help="stop after this long without any request")
    p.add_argument("--port-file", metavar="FILE", help="also write the port number here")
    p.add_argument("--verbose", action="store_true", help="print every request")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv if argv is not None else sys.argv[1:])
    service = Service(args)
    specs = []
    try:
        for text in args.fault:
            service.faults.add(Fault.from_option(text))
        if args.script:
            load_script(args.script, service, specs)
    except (OSError, ValueError, KeyError) as e:
        print("devservice: bad fault or script: %s" % e, file=sys.stderr)
        return 2

    # Binding without listening makes connections be refused until listen() is called, so
    # "the service is down" can be imitated on a port already known to the connector.
    server = Server((HOST, args.port), Handler, bind_and_activate=False)
    server.service = service
    server.server_bind()
    service.port = server.server_address[1]

    for folder in args.project:
        specs.append({"project": folder})
    for path in args.zip:
        specs.append({"zip": path})
    try:
        for spec in specs:
            service.board.add(spec, spec.get("project") or spec.get("zip") or "script")
    except (OSError, zipfile.BadZipFile) as e:
        print("devservice: cannot queue a job: %s" % e, file=sys.stderr)
        return 2

    def stop(signum, frame):
        service.stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    if args.port_file:
        with open(args.port_file + ".part", "w") as f:
            f.write("%d\n" % service.port)
        os.replace(args.port_file + ".part", args.port_file)
    print("devservice listening on %s port %d" % (HOST, service.port), flush=True)

    if args.down_for > 0:
        say("refusing connections for %g s" % args.down_for)
        if service.stopping.wait(args.down_for):
            server.server_close()
            return 0
    server.server_activate()
    say("accepting connections")

    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                     daemon=True).start()
    if args.drop_dir:
        os.makedirs(args.drop_dir, exist_ok=True)
        DropFolder(args.drop_dir, service.board, service.stopping).start()
    if args.idle_exit > 0:
        threading.Thread(target=service.watch_idle, daemon=True).start()

    while not service.stopping.wait(0.5):
        pass
    service.wait_for_requests(5.0)
    server.shutdown()
    server.server_close()
    shutil.rmtree(service.store, ignore_errors=True)
    say("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The local service stand-in itself, driven over HTTP without the connector: token check,
held polls, the job's road (start, download, upload, finish), scripted faults, the record."""

import http.client
import io
import json
import os
import time
import urllib.parse
import zipfile

import harness


def call(url, method="POST", path="", body=b"{}", token=harness.TOKEN, headers=None):
    """(status, reply bytes) of one request; status "dropped" when the connection was cut."""
    parts = urllib.parse.urlsplit(url + path)
    conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
    h = dict(headers or {})
    if token is not None:
        h["Authorization"] = "Bearer " + token
    target = parts.path + ("?" + parts.query if parts.query else "")
    try:
        conn.request(method, target, body=body, headers=h)
        reply = conn.getresponse()
        return reply.status, reply.read()
    except (http.client.RemoteDisconnected, ConnectionError, http.client.IncompleteRead):
        return "dropped", b""
    finally:
        conn.close()


def test(ctx):
    with harness.TempHome(ctx) as home:
        project = home.file("project")
        os.makedirs(os.path.join(project, "units"))
        with open(os.path.join(project, "hello.lpr"), "w") as f:
            f.write("program hello; begin end.\n")
        with open(os.path.join(project, "units", "u.pas"), "w") as f:
            f.write("unit u; interface implementation end.\n")
        script = home.file("script.json")
        with open(script, "w") as f:
            json.dump({"faults": [{"endpoint": "poll", "status": 200, "body": {"job": "odd"}, "after": 1},
                                  {"endpoint": "upload", "drop": True}]}, f)
        with harness.DevService(ctx, home, "--poll-hold", "1", "--fault", "hello:503:2",
                                "--script", script, "--max-bytes", "1000") as svc:
            url = svc.url
            status, body = call(url, path="/relay/hello", token="brt_m_wrong")
            harness.check(status == 503, "faults come before the token check", status)
            harness.check(call(url, path="/relay/hello")[0] == 503, "the fault applies twice")
            status, body = call(url, path="/relay/hello", token="brt_m_wrong")
            harness.check(status == 401 and json.loads(body)["error"] == "invalid_token", "401 on a wrong token")
            status, body = call(url, path="/relay/hello", body=b'{"connector_version":"1.0.0"}')
            harness.check((status, json.loads(body)) == (200, {"relay_name": "devservice"}), "hello", body)

            started = time.monotonic()
            status, body = call(url, path="/relay/poll")
            held = time.monotonic() - started
            harness.check((status, json.loads(body)) == (200, {}), "an empty poll", body)
            harness.check(held >= 0.9, "an empty poll is held", held)
            status, body = call(url, path="/relay/poll")
            harness.check(json.loads(body) == {"job": "odd"}, "a scripted job of the wrong type", body)
            harness.check(svc.stop() == 0, "stops cleanly on SIGTERM", svc.output())

        with harness.DevService(ctx, home, "--project", project, "--max-bytes", "1000",
                                "--fault", "upload:drop", "--exit-after-finish") as svc:
            url = svc.url
            status, body = call(url, path="/relay/poll")
            job = json.loads(body)["job"]
            harness.check(job["kind"] == "compile" and job["request"]["project_file"] == "hello.lpr",
                          "a compile job of the project", job)
            harness.check(call(url, path="/relay/jobs/%s/finish" % job["id"])[0] == 409,
                          "no finish before the start")
            status, body = call(url, path="/relay/jobs/%s/start" % job["id"])
            start = json.loads(body)
            harness.check(status == 200 and start["max_bytes"] == 1000 and start["timeout_minutes"] == 10,
                          "start reply", start)
            harness.check(call(url, path="/relay/jobs/%s/start" % job["id"])[0] == 409, "no second start")
            harness.check(call(url, path="/relay/jobs/nope/start")[0] == 404, "unknown job")

            status, data = call(job["input_zip_url"], "GET", body=None, token=None)
            harness.check(status == 200, "download", status)
            names = sorted(zipfile.ZipFile(io.BytesIO(data)).namelist())
            harness.check(names == ["hello.lpr", "units/u.pas"], "the project zipped", names)
            harness.check(call(job["input_zip_url"].split("?")[0] + "?key=x", "GET", body=None,
                               token=None)[0] == 404, "a wrong key is refused")

            result = b"PK" + os.urandom(300000)
            put = lambda: call(start["result_upload_url"], "PUT", body=result, token=None,
                               headers={"Content-Type": "application/zip"})
            harness.check(put()[0] == "dropped", "the scripted drop")
            harness.check(put()[0] == 200, "the upload after the drop")
            finish = {"exit_code": 0, "error_count": 0, "warning_count": 1, "duration_ms": 5, "lines": ["w"]}
            status, body = call(url, path="/relay/jobs/%s/finish" % job["id"],
                                body=json.dumps(finish).encode())
            harness.check((status, json.loads(body)) == (200, {"status": "succeeded"}), "finish", body)
            stored = os.path.join(svc.results, job["id"])
            with open(os.path.join(stored, "result.zip"), "rb") as f:
                harness.check(f.read() == result, "the result is stored whole")
            with open(os.path.join(stored, "finish.json")) as f:
                harness.check(json.load(f) == finish, "the finish report is stored")
            svc.process.wait(10)
            harness.check(svc.process.returncode == 0, "stops by itself after the finish")

            calls = svc.requests()
            harness.check(all(harness.TOKEN not in json.dumps(c) for c in calls), "the token in clear", calls)
            uploads = [c for c in calls if c["endpoint"] == "upload"]
            harness.check([u["status"] for u in uploads] == ["dropped", 200], "uploads recorded", uploads)
            harness.check(uploads[1]["body"] == {"bytes": len(result)}, "upload size recorded", uploads)
            harness.check(calls[0]["headers"]["Authorization"] == "Bearer " + harness.MASKED_TOKEN,
                          "masked token recorded", calls[0])


harness.main(test)

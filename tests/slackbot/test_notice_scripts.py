"""Tests of the notice scripts in slackbot/.

Each script is run the way the robot runs it, "python ../slackbot/<name>.py"
from a working directory with img/ below it and slackbot/ beside it, against a
stand-in for the chat service on 127.0.0.1. Every run also checks that the
script prints exactly one line, nothing on stderr, and never the token.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.normpath(os.path.join(HERE, "..", "..", "slackbot"))

TOKEN = "xoxb-test-1234-SECRETSECRET"
CHANNEL = "C0TEST1234"
FILE_ID = "F0PICTURE1"
# Every byte value, CR LF and a NUL, so any mangling on the way shows.
PICTURE = b"\xff\xd8\xff\xe0" + bytes(range(256)) * 3 + b"\r\n\x00\xff\xd9"

TEXT_SCRIPTS = ("slack_txt_warning.py", "slack_txt_over.py", "slack_txt_batt.py")
IMG_SCRIPT = "slack_img.py"
ALL_SCRIPTS = TEXT_SCRIPTS + (IMG_SCRIPT,)

POST_MESSAGE = "/api/chat.postMessage"
GET_UPLOAD_URL = "/api/files.getUploadURLExternal"
UPLOAD = "/upload/" + FILE_ID
COMPLETE = "/api/files.completeUploadExternal"

HANG = "hang"  # reply marker: read the request, never answer


def ok(**fields):
    return 200, json.dumps(dict(ok=True, **fields)).encode()


def not_ok(**fields):
    return 200, json.dumps(dict(ok=False, **fields)).encode()


class StandIn:
    """A small chat service: records every request and answers each path
    from a table of replies."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.replies = {}
        self.release = threading.Event()
        stand_in = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                stand_in.handle(self)

            do_GET = do_POST

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def reset(self):
        with self.lock:
            self.requests = []
        self.release.clear()
        self.replies = {
            POST_MESSAGE: ok(channel=CHANNEL, ts="1700000000.000100"),
            GET_UPLOAD_URL: ok(upload_url=self.base + UPLOAD, file_id=FILE_ID),
            UPLOAD: (200, b"OK - %d" % len(PICTURE)),
            COMPLETE: ok(files=[{"id": FILE_ID}]),
        }

    def handle(self, h):
        body = h.rfile.read(int(h.headers.get("Content-Length") or 0))
        with self.lock:
            self.requests.append({
                "method": h.command,
                "path": h.path,
                "headers": {k.lower(): v for k, v in h.headers.items()},
                "body": body,
            })
        reply = self.replies.get(h.path, (404, b"not found"))
        if reply == HANG:
            self.release.wait(10)
            h.close_connection = True
            return
        status, data = reply
        h.send_response(status)
        h.send_header("Content-Type", "application/json; charset=utf-8")
        h.send_header("Content-Length", str(len(data)))
        h.end_headers()
        h.wfile.write(data)

    def stop(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


def unused_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class NoticeScriptCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stand_in = StandIn()

    @classmethod
    def tearDownClass(cls):
        cls.stand_in.stop()

    def setUp(self):
        self.stand_in.reset()
        self.addCleanup(self.stand_in.release.set)
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        shutil.copytree(SCRIPTS, os.path.join(scratch.name, "slackbot"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        self.work = os.path.join(scratch.name, "work")
        os.makedirs(os.path.join(self.work, "img"))
        self.write_picture(PICTURE)

    def write_picture(self, data):
        with open(os.path.join(self.work, "img", "test1.jpg"), "wb") as f:
            f.write(data)

    def env(self, **settings):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("SLACK_") and "proxy" not in k.lower()}
        env.update(PYTHONDONTWRITEBYTECODE="1", LC_ALL="C",
                   SLACK_BOT_TOKEN=TOKEN, SLACK_CHANNEL=CHANNEL,
                   SLACK_API_URL=self.stand_in.base + "/api", SLACK_TIMEOUT="5")
        for key, value in settings.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def run_script(self, script, **settings):
        """Run one script; return (status, its one output line, seconds)."""
        start = time.monotonic()
        done = subprocess.run([sys.executable, "../slackbot/" + script],
                              cwd=self.work, env=self.env(**settings),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=15)
        elapsed = time.monotonic() - start
        out = done.stdout.decode("utf-8")
        err = done.stderr.decode("utf-8", "replace")
        self.assertNotIn(TOKEN, out)
        self.assertNotIn(TOKEN, err)
        self.assertEqual(err, "")
        self.assertEqual(len(out.splitlines()), 1, out)
        self.assertTrue(out.endswith("\n"), out)
        for request in self.stand_in.requests:
            self.assertNotIn(TOKEN, request["path"])
        return done.returncode, out.rstrip("\n"), elapsed

    def requests(self):
        with self.stand_in.lock:
            return list(self.stand_in.requests)


class TextNoticeTest(NoticeScriptCase):
    def test_each_script_posts_its_own_text(self):
        texts = set()
        for script in TEXT_SCRIPTS:
            with self.subTest(script=script):
                self.stand_in.reset()
                status, out, _ = self.run_script(script)
                self.assertEqual(status, 0, out)
                [request] = self.requests()
                self.assertEqual(request["method"], "POST")
                self.assertEqual(request["path"], POST_MESSAGE)
                self.assertEqual(request["headers"]["authorization"], "Bearer " + TOKEN)
                self.assertTrue(request["headers"]["content-type"].startswith("application/json"))
                body = json.loads(request["body"].decode("utf-8"))
                self.assertEqual(body["channel"], CHANNEL)
                self.assertTrue(body["text"].strip())
                self.assertNotIn(TOKEN, request["body"].decode("utf-8"))
                self.assertEqual(out, "slack: posted notice: " + body["text"])
                texts.add(body["text"])
        self.assertEqual(len(texts), 3, "the three notices must differ")

    def test_base_address_with_trailing_slash(self):
        status, out, _ = self.run_script(TEXT_SCRIPTS[0],
                                         SLACK_API_URL=self.stand_in.base + "/api/")
        self.assertEqual(status, 0, out)
        self.assertEqual([r["path"] for r in self.requests()], [POST_MESSAGE])


class PictureNoticeTest(NoticeScriptCase):
    def test_upload_in_three_steps(self):
        status, out, _ = self.run_script(IMG_SCRIPT)
        self.assertEqual(status, 0, out)
        self.assertEqual(out, "slack: posted ./img/test1.jpg")
        ask, upload, complete = self.requests()

        self.assertEqual((ask["method"], ask["path"]), ("POST", GET_UPLOAD_URL))
        self.assertEqual(ask["headers"]["authorization"], "Bearer " + TOKEN)
        form = urllib.parse.parse_qs(ask["body"].decode("ascii"), strict_parsing=True)
        self.assertEqual(form, {"filename": ["test1.jpg"], "length": [str(len(PICTURE))]})

        self.assertEqual((upload["method"], upload["path"]), ("POST", UPLOAD))
        self.assertEqual(upload["body"], PICTURE)
        self.assertEqual(upload["headers"]["content-length"], str(len(PICTURE)))
        self.assertNotIn("authorization", upload["headers"])

        self.assertEqual((complete["method"], complete["path"]), ("POST", COMPLETE))
        self.assertEqual(complete["headers"]["authorization"], "Bearer " + TOKEN)
        body = json.loads(complete["body"].decode("utf-8"))
        self.assertEqual(body["channel_id"], CHANNEL)
        self.assertEqual([f["id"] for f in body["files"]], [FILE_ID])

    def test_missing_or_empty_picture_sends_nothing(self):
        for name, data in (("missing", None), ("empty", b"")):
            with self.subTest(name):
                self.stand_in.reset()
                path = os.path.join(self.work, "img", "test1.jpg")
                if data is None:
                    os.remove(path)
                else:
                    self.write_picture(data)
                status, out, _ = self.run_script(IMG_SCRIPT)
                self.assertNotEqual(status, 0)
                self.assertTrue(out.startswith("slack: not posted: ./img/test1.jpg"), out)
                self.assertEqual(self.requests(), [])


class FailureTest(NoticeScriptCase):
    # name, script, path that fails, its reply, text expected in the line,
    # paths requested (the flow stops at the failing step)
    CASES = (
        ("ok false", "slack_txt_warning.py", POST_MESSAGE,
         not_ok(error="channel_not_found"), "channel_not_found", [POST_MESSAGE]),
        ("missing scope", "slack_txt_over.py", POST_MESSAGE,
         not_ok(error="missing_scope", needed="chat:write"), "chat:write", [POST_MESSAGE]),
        ("HTTP 500", "slack_txt_batt.py", POST_MESSAGE,
         (500, b"boom"), "HTTP 500", [POST_MESSAGE]),
        ("reply not JSON", "slack_txt_warning.py", POST_MESSAGE,
         (200, b"<html>proxy</html>"), "not JSON", [POST_MESSAGE]),
        ("error text carries the token", "slack_txt_warning.py", POST_MESSAGE,
         not_ok(error="invalid_auth " + TOKEN), "invalid_auth [token]", [POST_MESSAGE]),
        ("ask ok false", IMG_SCRIPT, GET_UPLOAD_URL,
         not_ok(error="invalid_auth"), "invalid_auth", [GET_UPLOAD_URL]),
        ("ask without upload_url", IMG_SCRIPT, GET_UPLOAD_URL,
         ok(file_id=FILE_ID), "upload_url", [GET_UPLOAD_URL]),
        ("upload HTTP 500", IMG_SCRIPT, UPLOAD,
         (500, b"boom"), "HTTP 500", [GET_UPLOAD_URL, UPLOAD]),
        ("complete ok false", IMG_SCRIPT, COMPLETE,
         not_ok(error="not_in_channel"), "not_in_channel", [GET_UPLOAD_URL, UPLOAD, COMPLETE]),
    )

    def test_failed_replies(self):
        for name, script, path, reply, expected, paths in self.CASES:
            with self.subTest(name):
                self.stand_in.reset()
                self.stand_in.replies[path] = reply
                status, out, _ = self.run_script(script)
                self.assertNotEqual(status, 0, out)
                self.assertTrue(out.startswith("slack: not posted: "), out)
                self.assertIn(expected, out)
                self.assertEqual([r["path"] for r in self.requests()], paths)

    def test_no_answer_is_bounded_by_the_timeout(self):
        for script, path in (("slack_txt_over.py", POST_MESSAGE), (IMG_SCRIPT, UPLOAD)):
            with self.subTest(path):
                self.stand_in.reset()
                self.stand_in.replies[path] = HANG
                status, out, elapsed = self.run_script(script, SLACK_TIMEOUT="0.5")
                self.stand_in.release.set()
                self.assertNotEqual(status, 0, out)
                self.assertIn("no answer within 0.5 s", out)
                self.assertLess(elapsed, 5)
                self.assertIn(path, [r["path"] for r in self.requests()])

    def test_service_unreachable(self):
        url = "http://127.0.0.1:%d/api" % unused_port()
        for script in ("slack_txt_batt.py", IMG_SCRIPT):
            with self.subTest(script):
                status, out, elapsed = self.run_script(script, SLACK_API_URL=url)
                self.assertNotEqual(status, 0, out)
                self.assertIn("cannot reach 127.0.0.1", out)
                self.assertLess(elapsed, 5)


class SettingsTest(NoticeScriptCase):
    def test_without_token_only_prints(self):
        for token in (None, "", "  "):
            for script in ALL_SCRIPTS:
                with self.subTest(token=token, script=script):
                    status, out, _ = self.run_script(script, SLACK_BOT_TOKEN=token)
                    self.assertEqual(status, 0, out)
                    self.assertRegex(out, r"^slack \(not configured\): \S")
                    if script == IMG_SCRIPT:
                        self.assertIn("would post ./img/test1.jpg", out)
        self.assertEqual(self.requests(), [])

    def test_without_token_missing_picture_still_succeeds(self):
        os.remove(os.path.join(self.work, "img", "test1.jpg"))
        status, out, _ = self.run_script(IMG_SCRIPT, SLACK_BOT_TOKEN=None)
        self.assertEqual(status, 0, out)
        self.assertIn("would post ./img/test1.jpg", out)
        self.assertEqual(self.requests(), [])

    def test_unusable_settings_are_refused(self):
        cases = (
            ("no channel", {"SLACK_CHANNEL": None}, "SLACK_CHANNEL"),
            ("blank channel", {"SLACK_CHANNEL": " "}, "SLACK_CHANNEL"),
            ("not an http address", {"SLACK_API_URL": "file:///etc"}, "SLACK_API_URL"),
            ("token with a space", {"SLACK_BOT_TOKEN": TOKEN + " x"}, "SLACK_BOT_TOKEN"),
        )
        for name, settings, expected in cases:
            for script in ALL_SCRIPTS:
                with self.subTest(name, script=script):
                    status, out, _ = self.run_script(script, **settings)
                    self.assertNotEqual(status, 0, out)
                    self.assertTrue(out.startswith("slack: not posted: "), out)
                    self.assertIn(expected, out)
        self.assertEqual(self.requests(), [])


if __name__ == "__main__":
    unittest.main()

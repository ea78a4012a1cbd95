"""Tests of the notice scripts in slackbot/.

Each script is run the way the robot runs it, "python ../slackbot/<name>.py"
from a working directory with img/ below it and slackbot/ beside it, against a
stand-in for the chat service on 127.0.0.1. Every run also checks that the
script prints exactly one line, without control characters, nothing on
stderr, and never the token.
"""

import json
import os
import shutil
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import unittest
import unittest.mock
import urllib.parse
from concurrent.futures import ThreadPoolExecutor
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
TRICKLE_GAP = 1.5  # seconds between the bytes of a trickled reply
# How often a server looks for its stop; the default half second would
# make every stop that slow.
POLL = 0.05


def ok(**fields):
    return 200, json.dumps(dict(ok=True, **fields)).encode()


def not_ok(**fields):
    return 200, json.dumps(dict(ok=False, **fields)).encode()


def http_head(body):
    return (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body))


class StandIn:
    """A small chat service: records every request and answers each path
    from a table of replies."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.replies = {}
        self.delay = 0  # seconds before every reply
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
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       args=(POLL,), daemon=True)
        self.thread.start()

    def reset(self):
        with self.lock:
            self.requests = []
        self.release.clear()
        self.delay = 0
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
        if self.delay:
            self.release.wait(self.delay)
        status, data = reply[:2]
        h.send_response(status)
        h.send_header("Content-Type", "application/json; charset=utf-8")
        h.send_header("Content-Length", str(len(data)))
        for name, value in (reply[2] if len(reply) > 2 else {}).items():
            h.send_header(name, value)
        try:
            h.end_headers()
            h.wfile.write(data)
        except ConnectionError:
            pass  # a script that gave up before a delayed reply

    def stop(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


class RawServer:
    """A bare TCP server on 127.0.0.1 for answers no HTTP server gives: it
    reads the first part of what comes, sends head at once and then trickle
    one byte every TRICKLE_GAP seconds. silent: it accepts, reads nothing
    and never answers."""

    def __init__(self, head=b"", trickle=b"", silent=False):
        self.stop_event = threading.Event()
        raw = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                if silent:
                    raw.stop_event.wait(15)
                    return
                try:
                    self.request.recv(65536)
                    self.request.sendall(head)
                    for i in range(len(trickle)):
                        self.request.sendall(trickle[i:i + 1])
                        if raw.stop_event.wait(TRICKLE_GAP):
                            return
                except ConnectionError:
                    pass  # the script gave up, as it should

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.base = "http://127.0.0.1:%d" % self.port
        threading.Thread(target=self.server.serve_forever, args=(POLL,),
                         daemon=True).start()

    def stop(self):
        self.stop_event.set()
        self.server.shutdown()
        self.server.server_close()


class FullQueue:
    """A listening socket nobody accepts on, its queue filled: a further
    connect gets no answer (the kernel drops its SYN while the queue is
    full), as with a host that is down."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(0)
        self.base = "http://127.0.0.1:%d" % self.sock.getsockname()[1]
        self.fillers = []
        for _ in range(2):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(self.sock.getsockname())
            self.fillers.append(filler)

    def stop(self):
        for s in self.fillers + [self.sock]:
            s.close()


def driver(call, patch):
    """A command line running slack_common.<call> as the scripts do, after
    patch, a line of Python."""
    return [sys.executable, "-c",
            "import socket, sys, time\n"
            "sys.path.insert(0, '../slackbot')\n"
            "import slack_common\n"
            "%s\n"
            "sys.exit(slack_common.%s)\n" % (patch, call)]


TEXT_CALL = "post_text('test notice')"
PICTURE_CALL = "post_picture()"
# The name lookup blocks, as behind a DNS server that never answers: only the
# watchdog can end the script.
BLOCKED_LOOKUP = "socket.getaddrinfo = lambda *args, **kwargs: time.sleep(30)"
# The watchdog does nothing: the socket deadlines alone must end the script.
NO_WATCHDOG = "slack_common._expire = lambda: None"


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
               if not k.startswith("SLACK_") and "proxy" not in k.lower()
               and k != "CREDENTIALS_DIRECTORY"}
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
        return self.outcome(self.launch(script, settings))

    def run_together(self, runs):
        """Run (script, settings) pairs at the same time, so that slow cases
        cost their time once; each result goes through outcome. A script
        given as a list is the command line itself."""
        with ThreadPoolExecutor(len(runs)) as pool:
            launched = [pool.submit(self.launch, script, settings)
                        for script, settings in runs]
        return [f.result() for f in launched]

    def launch(self, script, settings):
        if isinstance(script, str):
            script = [sys.executable, "../slackbot/" + script]
        start = time.monotonic()
        try:
            done = subprocess.run(script, cwd=self.work, env=self.env(**settings),
                                  stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=15)
        except subprocess.TimeoutExpired as e:  # killed; the checks report it
            done = subprocess.CompletedProcess(script, None, e.stdout or b"",
                                               e.stderr or b"")
        return done, time.monotonic() - start

    def outcome(self, launched):
        """The checks of every run; return (status, its one output line,
        seconds)."""
        done, elapsed = launched
        out = done.stdout.decode("utf-8")
        err = done.stderr.decode("utf-8", "replace")
        self.assertNotIn(TOKEN, out)
        self.assertNotIn(TOKEN, err)
        self.assertEqual(err, "")
        self.assertEqual(len(out.splitlines()), 1, out)
        self.assertTrue(out.endswith("\n"), out)
        self.assertEqual([c for c in out[:-1] if unicodedata.category(c) in ("Cc", "Cf")], [], out)
        for request in self.requests():
            self.assertNotIn(TOKEN, request["path"])
        return done.returncode, out.rstrip("\n"), elapsed

    def server(self, server):
        """A further server for this test, stopped at its end."""
        self.addCleanup(server.stop)
        if isinstance(server, StandIn):
            server.reset()
        return server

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


PATROL_SCRIPT = "slack_txt_patrol.py"


class PatrolNoticeTest(NoticeScriptCase):
    """The patrol's own notices: the text is the script's one argument."""

    def test_the_argument_is_posted_as_it_is(self):
        text = "Patrol report\nended after 2 min 47 s: the course is complete\n$(touch pwned); `id` | ; \"'"
        status, out, _ = self.run_script([sys.executable, "../slackbot/" + PATROL_SCRIPT, text])
        self.assertEqual(status, 0, out)
        [request] = self.requests()
        self.assertEqual(request["path"], POST_MESSAGE)
        self.assertEqual(json.loads(request["body"].decode("utf-8"))["text"], text)
        # One printed line: the first of the text, and how many follow.
        self.assertEqual(out, "slack: posted notice: Patrol report (and 2 more lines)")
        self.assertFalse(os.path.exists(os.path.join(self.work, "pwned")))

    def test_control_characters_are_dropped(self):
        status, out, _ = self.run_script([sys.executable, "../slackbot/" + PATROL_SCRIPT,
                                          "stuck\x1b[2J\x07 (40 steps)\tnow\r"])
        self.assertEqual(status, 0, out)
        [request] = self.requests()
        self.assertEqual(json.loads(request["body"].decode("utf-8"))["text"], "stuck[2J (40 steps)\tnow")

    def test_bytes_that_are_not_utf8_become_replacement_characters(self):
        # A Latin-1 byte, a lone continuation byte, a cut-off sequence: the
        # rest is posted as it is, the first line printed as usual.
        arg = "Patrol failsafe: caf".encode() + b"\xe9 \x80 \xe3\x81" + " 警告\nend".encode()
        status, out, _ = self.run_script([sys.executable.encode(), ("../slackbot/" + PATROL_SCRIPT).encode(), arg])
        self.assertEqual(status, 0, out)
        [request] = self.requests()
        self.assertEqual(json.loads(request["body"].decode("utf-8"))["text"],
                         "Patrol failsafe: caf\ufffd \ufffd \ufffd 警告\nend")
        self.assertEqual(out, "slack: posted notice: Patrol failsafe: caf\ufffd \ufffd \ufffd 警告 (and 1 more line)")

    def test_no_text_posts_nothing(self):
        for args in ([], [""], ["  \n"], ["a", "b"]):
            with self.subTest(args=args):
                status, out, _ = self.run_script([sys.executable, "../slackbot/" + PATROL_SCRIPT] + args)
                self.assertEqual(status, 2, out)
                self.assertTrue(out.startswith("slack: not posted: "), out)
        self.assertEqual(self.requests(), [])

    def test_without_token_only_prints_the_first_line(self):
        status, out, _ = self.run_script([sys.executable, "../slackbot/" + PATROL_SCRIPT, "Patrol failsafe: x\ny"],
                                         SLACK_BOT_TOKEN=None)
        self.assertEqual(status, 0, out)
        self.assertEqual(out, "slack (not configured): Patrol failsafe: x (and 1 more line)")
        self.assertEqual(self.requests(), [])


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
        # A title, a cleared screen and a text turned round, were they printed.
        ("error text with terminal escapes", "slack_txt_over.py", POST_MESSAGE,
         not_ok(error="\x1b]0;owned\x07\x1b[2Jinvalid_\x9b1mauth\u202e"), "]0;owned[2Jinvalid_1mauth",
         [POST_MESSAGE]),
        ("reply nested too deep", "slack_txt_batt.py", POST_MESSAGE,
         (200, b"[" * 500000 + b"]" * 500000), "reply is not JSON", [POST_MESSAGE]),
        ("ask gives a plain http upload_url", IMG_SCRIPT, GET_UPLOAD_URL,
         ok(upload_url="http://files.example.org" + UPLOAD, file_id=FILE_ID), "upload_url", [GET_UPLOAD_URL]),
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


class DeadlineTest(NoticeScriptCase):
    def test_no_notice_outlasts_its_deadline(self):
        body = ok(channel=CHANNEL, ts="1700000000.000100")[1]
        reply_trickles = self.server(RawServer(trickle=http_head(body) + body))
        body_trickles = self.server(RawServer(head=http_head(body), trickle=body))
        # A TLS record header announcing 16 KiB, then its bytes one by one.
        handshake_trickles = self.server(RawServer(head=b"\x16\x03\x03\x40\x00",
                                                   trickle=bytes(64)))
        silent = self.server(RawServer(silent=True))
        full = self.server(FullQueue())
        upload_trickles = self.server(StandIn())
        upload_trickles.replies[GET_UPLOAD_URL] = ok(
            upload_url=reply_trickles.base + UPLOAD, file_id=FILE_ID)
        # Each step well within the timeout, the three together not.
        slow_steps = self.server(StandIn())
        slow_steps.delay = 0.8
        tls = "https://127.0.0.1:%d" % handshake_trickles.port
        # name, script or command line, API address, SLACK_TIMEOUT, the step
        # the line names. The rows without the watchdog show that the socket
        # deadlines alone end the script; the watchdog only catches what they
        # cannot, such as a name lookup.
        cases = (
            ("reply one byte at a time", "slack_txt_warning.py",
             reply_trickles.base, "2", "chat.postMessage"),
            ("body one byte at a time", IMG_SCRIPT,
             body_trickles.base, "2", "files.getUploadURLExternal"),
            ("never answers", "slack_txt_over.py",
             silent.base, "2", "chat.postMessage"),
            ("never answers", IMG_SCRIPT,
             silent.base, "2", "files.getUploadURLExternal"),
            ("three slow steps", IMG_SCRIPT,
             slow_steps.base, "2", "files.completeUploadExternal"),
            ("reply one byte at a time, no watchdog", driver(TEXT_CALL, NO_WATCHDOG),
             reply_trickles.base, "2", "chat.postMessage"),
            ("TLS handshake one byte at a time, no watchdog", driver(TEXT_CALL, NO_WATCHDOG),
             tls, "2", "chat.postMessage"),
            ("connect gets no answer, no watchdog", driver(TEXT_CALL, NO_WATCHDOG),
             full.base, "2", "chat.postMessage"),
            ("upload answered one byte at a time, no watchdog",
             driver(PICTURE_CALL, NO_WATCHDOG),
             upload_trickles.base, "2", "upload"),
            ("three slow steps, no watchdog", driver(PICTURE_CALL, NO_WATCHDOG),
             slow_steps.base, "2", "files.completeUploadExternal"),
            ("name lookup never returns", driver(TEXT_CALL, BLOCKED_LOOKUP),
             self.stand_in.base, "1", "chat.postMessage"),
            ("name lookup never returns", driver(PICTURE_CALL, BLOCKED_LOOKUP),
             self.stand_in.base, "1", "files.getUploadURLExternal"),
        )
        runs = [(script, {"SLACK_API_URL": base + "/api", "SLACK_TIMEOUT": timeout})
                for _, script, base, timeout, _ in cases]
        # The deadline counts from the script's start, not from when a busy
        # machine gets round to starting Python: a run that only starts and
        # prints, among the others, measures that.
        runs.append(("slack_txt_batt.py", {"SLACK_BOT_TOKEN": None}))
        *results, start_only = self.run_together(runs)
        _, _, startup = self.outcome(start_only)
        for (name, script, _, timeout, step), result in zip(cases, results):
            with self.subTest(name, step=step):
                status, out, elapsed = self.outcome(result)
                self.assertNotEqual(status, 0, out)
                self.assertTrue(out.startswith("slack: not posted: "), out)
                self.assertTrue(out.endswith("(%s: no answer within %s s)"
                                             % (step, timeout)), out)
                self.assertLess(elapsed, float(timeout) + 1 + startup)


class RedirectTest(NoticeScriptCase):
    def test_redirect_fails_and_is_not_followed(self):
        # A listening socket nobody accepts on: a connection made to it stays
        # in its queue, where connections_to finds it after the runs.
        trap = socket.socket()
        self.addCleanup(trap.close)
        trap.bind(("127.0.0.1", 0))
        trap.listen(16)
        trap.setblocking(False)
        elsewhere = "http://127.0.0.1:%d" % trap.getsockname()[1]
        # status, script, path answered with it, paths requested
        cases = (
            (302, "slack_txt_warning.py", POST_MESSAGE, [POST_MESSAGE]),
            (301, "slack_txt_over.py", POST_MESSAGE, [POST_MESSAGE]),
            (303, "slack_txt_batt.py", POST_MESSAGE, [POST_MESSAGE]),
            (307, "slack_txt_warning.py", POST_MESSAGE, [POST_MESSAGE]),
            (308, "slack_txt_warning.py", POST_MESSAGE, [POST_MESSAGE]),
            (302, IMG_SCRIPT, GET_UPLOAD_URL, [GET_UPLOAD_URL]),
            (307, IMG_SCRIPT, UPLOAD, [GET_UPLOAD_URL, UPLOAD]),
            (302, IMG_SCRIPT, COMPLETE, [GET_UPLOAD_URL, UPLOAD, COMPLETE]),
        )
        # One stand-in for each case, so that all run at once.
        stand_ins = [self.server(StandIn()) for _ in cases]
        runs = []
        for (code, script, path, _), stand_in in zip(cases, stand_ins):
            stand_in.replies[path] = (code, b"", {"Location": elsewhere + path})
            runs.append((script, {"SLACK_API_URL": stand_in.base + "/api",
                                  "SLACK_TIMEOUT": "2"}))
        results = self.run_together(runs)
        for (code, script, path, paths), stand_in, result in zip(
                cases, stand_ins, results):
            with self.subTest(code=code, script=script, path=path):
                status, out, _ = self.outcome(result)
                self.assertNotEqual(status, 0, out)
                self.assertTrue(out.startswith("slack: not posted: "), out)
                self.assertIn("HTTP %d" % code, out)
                self.assertEqual([r["path"] for r in stand_in.requests], paths)
        self.assertEqual(self.connections_to(trap), [])

    @staticmethod
    def connections_to(trap):
        """What each connection waiting on trap had sent."""
        received = []
        while True:
            try:
                conn, _ = trap.accept()
            except BlockingIOError:
                return received
            with conn:
                conn.settimeout(0.1)
                try:
                    received.append(conn.recv(65536))
                except OSError:
                    received.append(b"")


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
            ("plain http to another machine", {"SLACK_API_URL": "http://chat.example.org/api"},
             "SLACK_API_URL"),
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

    def test_the_services_credential_holds_the_token(self):
        # The settings file as the services hand it over. name, its text,
        # SLACK_BOT_TOKEN in the environment, the token the request carries
        # (None: not configured, nothing sent).
        cases = (
            ("token in the credential only",
             "# settings\nSLACK_BOT_TOKEN=%s\nSLACK_CHANNEL=%s\n" % (TOKEN, CHANNEL), None, TOKEN),
            ("quoted, among blanks", '  SLACK_BOT_TOKEN = "%s"  \n' % TOKEN, None, TOKEN),
            ("the last line wins", "SLACK_BOT_TOKEN=old\nSLACK_BOT_TOKEN=%s\n" % TOKEN, None, TOKEN),
            ("the credential wins over the environment", "SLACK_BOT_TOKEN=%s\n" % TOKEN,
             "xoxb-from-the-environment", TOKEN),
            ("a commented line is no token", "#SLACK_BOT_TOKEN=%s\n" % TOKEN, TOKEN, None),
            ("an empty token in the credential", "SLACK_BOT_TOKEN=\n", TOKEN, None),
        )
        credentials = tempfile.TemporaryDirectory()
        self.addCleanup(credentials.cleanup)
        for name, text, from_env, sent in cases:
            for script in (TEXT_SCRIPTS[0], IMG_SCRIPT):
                with self.subTest(name, script=script):
                    self.stand_in.reset()
                    with open(os.path.join(credentials.name, "chat.env"), "w") as f:
                        f.write(text)
                    status, out, _ = self.run_script(script, SLACK_BOT_TOKEN=from_env,
                                                     CREDENTIALS_DIRECTORY=credentials.name)
                    self.assertEqual(status, 0, out)
                    tokens = [r["headers"].get("authorization") for r in self.requests()]
                    if sent is None:
                        self.assertRegex(out, r"^slack \(not configured\): ")
                        self.assertEqual(tokens, [])
                    else:
                        self.assertTrue(out.startswith("slack: posted "), out)
                        self.assertIn("Bearer " + sent, tokens)

    def test_a_credential_folder_without_the_file_leaves_the_environment(self):
        empty = tempfile.TemporaryDirectory()
        self.addCleanup(empty.cleanup)
        status, out, _ = self.run_script(TEXT_SCRIPTS[1], CREDENTIALS_DIRECTORY=empty.name)
        self.assertEqual(status, 0, out)
        [request] = self.requests()
        self.assertEqual(request["headers"]["authorization"], "Bearer " + TOKEN)

    def test_a_timeout_above_the_most_is_cut_and_said(self):
        # The cut is said on the result line, posted or not; a value within
        # the most is used as it is and not mentioned.
        cases = (("120", ""), ("120.5", " (SLACK_TIMEOUT 120.5 is more than the most, 120 s: 120 s used)"),
                 ("86400", " (SLACK_TIMEOUT 86400 is more than the most, 120 s: 120 s used)"))
        runs = [("slack_txt_warning.py", {"SLACK_TIMEOUT": value}) for value, _ in cases]
        for (value, said), result in zip(cases, self.run_together(runs)):
            with self.subTest(SLACK_TIMEOUT=value):
                status, out, _ = self.outcome(result)
                self.assertEqual(status, 0, out)
                self.assertEqual(out, "slack: posted notice: 警告: 人を検知しました" + said)
        # The watchdog's deadline is the cut one: a reply that never comes
        # ends the script at 120 s, not at the value given.
        sys.path.insert(0, SCRIPTS)
        self.addCleanup(sys.path.remove, SCRIPTS)
        import slack_common
        for value, expected in (("1e300", 120.0), ("121", 120.0), ("119", 119.0), ("nan", 10.0)):
            with self.subTest(value=value):
                with unittest.mock.patch.dict(os.environ, {"SLACK_TIMEOUT": value}):
                    self.assertEqual(slack_common._timeout()[0], expected)

    def test_odd_timeout_values_still_post(self):
        # Unusable values give the default; huge ones are cut to 120 s. Every
        # reply takes a moment, so a timeout taken as zero would fail.
        self.stand_in.delay = 0.2
        values = ("0", "-0", "-3", "soon", "", "inf", "-inf", "nan", "1e999",
                  "1e10", "1e300")
        runs = [("slack_txt_warning.py", {"SLACK_TIMEOUT": value}) for value in values]
        runs += [(IMG_SCRIPT, {"SLACK_TIMEOUT": "0"}), (IMG_SCRIPT, {"SLACK_TIMEOUT": "nan"})]
        for (script, settings), result in zip(runs, self.run_together(runs)):
            with self.subTest(script=script, **settings):
                status, out, _ = self.outcome(result)
                self.assertEqual(status, 0, out)
                self.assertTrue(out.startswith("slack: posted "), out)
        self.assertEqual(len(self.requests()), len(values) + 2 * 3)


if __name__ == "__main__":
    unittest.main()

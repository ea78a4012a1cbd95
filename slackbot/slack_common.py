"""Shared code of the notice scripts: settings, requests to the chat service
(Slack Web API) and the one output line each script prints.

Settings come from the environment:
  SLACK_BOT_TOKEN  bot token; without it a script only prints its notice
  SLACK_CHANNEL    channel ID the notices go to
  SLACK_API_URL    base address of the API (default https://slack.com/api);
                   plain http only to this machine (a stand-in for tests)
  SLACK_TIMEOUT    seconds the whole notice may take (default 10, at most 120)

The robot's services keep the token out of the environment, where every
program they run would get it: they hand the settings file over as the
credential "chat.env" ($CREDENTIALS_DIRECTORY/chat.env, readable by the
service alone), and its SLACK_BOT_TOKEN line is the token. Without that
file (a script run by hand) the token comes from the environment.

SLACK_TIMEOUT is one deadline for the whole script, counted from its start:
name lookup, connect, TLS handshake, a reply that arrives slowly and, for the
picture, all three requests share it. Every socket operation waits only for
the time that is left, and a watchdog ends the script shortly after the
deadline should anything still block (a name lookup cannot be interrupted),
so the robot, which waits for the script, is never held up for longer.

The token is sent only in the Authorization header and never printed.
Every outcome is one line on standard output, without control characters
(a reply's text could otherwise drive the terminal); the exit status is 0 when the
notice was posted (or only printed, without a token), non-zero otherwise.
Python 3.7 or later, standard library only.
"""

import http.client
import ipaddress
import json
import math
import os
import socket
import ssl
import sys
import threading
import time
import unicodedata
import urllib.error
import urllib.parse
import urllib.request

DEFAULT_API_URL = "https://slack.com/api"
DEFAULT_TIMEOUT = 10.0
# A longer SLACK_TIMEOUT is cut to this, and the result line says so: a
# notice holds the robot's thread that runs it, and two minutes is far more
# than a post to the chat service takes on the slowest line. The robot's own
# deadline for the script (platform/outside_run.h) lies a little beyond it.
MAX_TIMEOUT = 120.0
PICTURE = "./img/test1.jpg"
PICTURE_TITLE = "test1.jpg"
PICTURE_COMMENT = "ロボットのカメラ画像"

# Replies are small JSON objects; anything bigger is not read whole.
MAX_REPLY = 1 << 20

# The settings file as the services hand it over, and the most of it read.
CREDENTIAL = "chat.env"
MAX_SETTINGS = 1 << 16

# Set once the token is known, so that no printed line can carry it.
_token = ""

# The deadline counts from the script's start (this module is imported first).
_started = time.monotonic()
_deadline = None          # monotonic time by which the notice must be done
_limit = DEFAULT_TIMEOUT  # the seconds given, for the failure line
_what = ""                # the notice, for the watchdog's failure line
_step = ""                # the request under way, for the watchdog's line
# The watchdog fires this long after the deadline: the socket timeouts end a
# request at the deadline itself; the watchdog is only for what blocks anyway.
WATCHDOG_GRACE = 0.5
# Taken by whichever prints the one result line first, the main path or the
# watchdog; never released, so the other prints nothing.
_result_lock = threading.Lock()
_watchdog = None


class NoticeError(Exception):
    """A failure whose text is a one-line reason fit to print."""


def _printable(text):
    """text without control and format characters (escape sequences, bidi
    overrides), which a reply could use to drive or fool the terminal."""
    return "".join(c for c in text if unicodedata.category(c) not in ("Cc", "Cf"))


def say(line):
    """Print one line to standard output as UTF-8, with the token masked."""
    if _token:
        line = line.replace(_token, "[token]")
    line = _printable(" ".join(line.splitlines()))
    out = sys.stdout
    if out is None:
        return
    try:
        out.flush()
        out.buffer.write((line + "\n").encode("utf-8", "replace"))
        out.buffer.flush()
    except (OSError, ValueError, AttributeError):
        pass


def _one_line(value, limit=200):
    """A reply field squeezed into a short single line."""
    text = " ".join(str(value).split())
    return text[:limit] if text else "?"


def _no_answer(label):
    reason = "no answer within %g s" % _limit
    return "%s: %s" % (label, reason) if label else reason


def _finish(line):
    """Print the one result line, unless the watchdog already does: then
    this waits until the watchdog ends the process."""
    _result_lock.acquire()
    if _watchdog is not None:
        _watchdog.cancel()
    say(line)


def _expire():
    """The watchdog: the deadline has passed and the script is still blocked
    (in a name lookup, say). Print the failure line and end the process."""
    if not _result_lock.acquire(blocking=False):
        return  # the main path is printing its own line and ending
    say("slack: not posted: %s (%s)" % (_what, _no_answer(_step)))
    os._exit(1)


def _start_deadline(seconds, what):
    """Fix the deadline at the script's start plus seconds; start the watchdog."""
    global _deadline, _limit, _what, _watchdog
    _limit = seconds
    _what = what
    _deadline = _started + seconds
    delay = max(_deadline - time.monotonic(), 0.0) + WATCHDOG_GRACE
    _watchdog = threading.Timer(delay, _expire)
    _watchdog.daemon = True  # nothing waits for it at a normal exit
    _watchdog.start()


def _time_left():
    """Seconds left before the deadline; socket.timeout when none are."""
    left = _deadline - time.monotonic()
    if not left > 0:
        raise socket.timeout("deadline passed")
    return left


class _DeadlineWaits:
    """Every wait of a socket bounded by the time left, so that a reply
    arriving one byte at a time cannot stretch the deadline. Mixed in ahead
    of the socket class it bounds."""

    def recv(self, *args):
        self.settimeout(_time_left())
        return super().recv(*args)

    def recv_into(self, *args):
        self.settimeout(_time_left())
        return super().recv_into(*args)

    def send(self, *args):
        self.settimeout(_time_left())
        return super().send(*args)

    def sendall(self, *args):
        self.settimeout(_time_left())
        return super().sendall(*args)


class _DeadlineSocket(_DeadlineWaits, socket.socket):
    """A plain socket with its waits bounded."""


class _DeadlineSSLSocket(_DeadlineWaits, ssl.SSLSocket):
    """The same for TLS, the handshake included."""

    def do_handshake(self, *args):
        self.settimeout(_time_left())
        return super().do_handshake(*args)


def _connect(address, timeout=None, source_address=None, **_ignored):
    """socket.create_connection with a _DeadlineSocket and the time left in
    place of timeout."""
    host, port = address
    _time_left()  # no name lookup once the deadline is spent
    error = None
    for family, kind, proto, _, target in socket.getaddrinfo(
            host, port, 0, socket.SOCK_STREAM):
        sock = _DeadlineSocket(family, kind, proto)
        try:
            sock.settimeout(_time_left())
            if source_address:
                sock.bind(source_address)
            sock.connect(target)
            return sock
        except OSError as e:
            sock.close()
            error = e
    raise error or OSError("no address for %s" % host)


class _DeadlineConnect:
    """Connects through _connect. Mixed in ahead of the connection class,
    whose own __init__ sets the connect function this replaces."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._create_connection = _connect


class _DeadlineHTTPConnection(_DeadlineConnect, http.client.HTTPConnection):
    """A plain connection on a _DeadlineSocket."""


class _DeadlineHTTPSConnection(_DeadlineConnect, http.client.HTTPSConnection):
    """connect() wraps the socket from _create_connection with the context,
    whose sslsocket_class is _DeadlineSSLSocket."""


class _DeadlineHTTPHandler(urllib.request.HTTPHandler):
    def http_open(self, req):
        return self.do_open(_DeadlineHTTPConnection, req)


class _DeadlineHTTPSHandler(urllib.request.HTTPSHandler):
    tls_context = None  # made at the first https request: loading CAs takes time

    def https_open(self, req):
        if self.tls_context is None:
            context = ssl.create_default_context()  # certificate and name checked
            context.sslsocket_class = _DeadlineSSLSocket
            self.tls_context = context
        return self.do_open(_DeadlineHTTPSConnection, req, context=self.tls_context)


def _is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def _is_safe_url(url):
    """An https address, or plain http to this machine only: the token and
    the photographs never travel in clear."""
    try:
        parts = urllib.parse.urlsplit(url)
        host = parts.hostname
    except ValueError:
        return False
    if not parts.netloc or not host:
        return False
    return parts.scheme == "https" or (parts.scheme == "http" and _is_loopback(host))


def _timeout():
    """SLACK_TIMEOUT in seconds, and what the result line adds when the value
    was cut to MAX_TIMEOUT ("" otherwise); the default for a missing or
    unusable value."""
    given = os.environ.get("SLACK_TIMEOUT", "")
    try:
        value = float(given)
    except ValueError:
        return DEFAULT_TIMEOUT, ""
    if not math.isfinite(value) or value <= 0:
        return DEFAULT_TIMEOUT, ""
    if value > MAX_TIMEOUT:
        return MAX_TIMEOUT, ("SLACK_TIMEOUT %s is more than the most, %g s: %g s used"
                             % (_one_line(given, 40), MAX_TIMEOUT, MAX_TIMEOUT))
    return value, ""


def _unquoted(value):
    """A value of a settings line without the quotes round it, if any."""
    if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
        return value[1:-1]
    return value


def _credential_token():
    """SLACK_BOT_TOKEN of the settings file the service handed over; None
    when there is no such file."""
    folder = os.environ.get("CREDENTIALS_DIRECTORY", "")
    if not folder:
        return None
    try:
        with open(os.path.join(folder, CREDENTIAL), "rb") as f:
            text = f.read(MAX_SETTINGS).decode("utf-8", "replace")
    except FileNotFoundError:
        return None
    except OSError as e:
        raise NoticeError("cannot read the credential %s: %s"
                          % (CREDENTIAL, e.strerror or type(e).__name__))
    token = ""
    for line in text.splitlines():
        line = line.strip()
        key, equals, value = line.partition("=")
        if equals and not line.startswith(("#", ";")) and key.strip() == "SLACK_BOT_TOKEN":
            token = _unquoted(value.strip())
    return token


def _settings():
    """Token, channel, API base and timeout; token "" means not configured."""
    global _token
    token = _credential_token()
    if token is None:
        token = os.environ.get("SLACK_BOT_TOKEN", "")
    token = token.strip()
    _token = token
    if not token:
        return None
    # A header value must be printable ASCII; checked here so that the
    # HTTP library never reports the bad value itself.
    if any(not (0x21 <= ord(c) <= 0x7E) for c in token):
        raise NoticeError("SLACK_BOT_TOKEN contains spaces or other invalid characters")
    channel = os.environ.get("SLACK_CHANNEL", "").strip()
    if not channel:
        raise NoticeError("SLACK_CHANNEL is not set, give the channel ID, e.g. C0123456789")
    api = os.environ.get("SLACK_API_URL", "").strip() or DEFAULT_API_URL
    if not _is_safe_url(api):
        raise NoticeError("SLACK_API_URL is not an https address"
                          " (plain http only to this machine, such as 127.0.0.1)")
    timeout, cut = _timeout()
    return {"token": token, "channel": channel, "api": api.rstrip("/"),
            "timeout": timeout, "timeout_cut": cut}


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    # The API never redirects; following one would send the Authorization
    # header to wherever it points. A 3xx ends as an HTTP error instead.
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


# Proxies from the environment still apply (ProxyHandler is kept).
_opener = urllib.request.build_opener(_NoRedirect, _DeadlineHTTPHandler,
                                      _DeadlineHTTPSHandler)


def _send(label, url, body, headers):
    """POST body to url within the deadline; return the reply body.
    Failures raise NoticeError."""
    global _step
    _step = label
    request = urllib.request.Request(url, data=body, headers=headers, method="POST")
    try:
        with _opener.open(request, timeout=_time_left()) as reply:
            return reply.read(MAX_REPLY)
    except urllib.error.HTTPError as e:
        raise NoticeError("%s: HTTP %d %s" % (label, e.code, _one_line(e.reason)))
    except urllib.error.URLError as e:
        if isinstance(e.reason, socket.timeout):
            raise NoticeError(_no_answer(label))
        host = urllib.parse.urlsplit(url).netloc
        raise NoticeError("%s: cannot reach %s: %s" % (label, host, _reason(e.reason)))
    except socket.timeout:
        raise NoticeError(_no_answer(label))
    except (http.client.HTTPException, OSError) as e:
        raise NoticeError("%s: connection failed: %s" % (label, _reason(e)))


def _reason(error):
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return _one_line(error) if str(error) else type(error).__name__


def _call(settings, method, fields=None, json_body=None):
    """Call one Web API method; return its reply when it says "ok": true."""
    headers = {"Authorization": "Bearer " + settings["token"]}
    if json_body is not None:
        body = json.dumps(json_body, ensure_ascii=False).encode("utf-8")
        headers["Content-Type"] = "application/json; charset=utf-8"
    else:
        body = urllib.parse.urlencode(fields or {}).encode("ascii")
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    raw = _send(method, settings["api"] + "/" + method, body, headers)
    try:
        reply = json.loads(raw.decode("utf-8"))
    except (ValueError, RecursionError):  # nested too deep for the parser
        raise NoticeError("%s: reply is not JSON" % method)
    if not isinstance(reply, dict):
        raise NoticeError("%s: reply is not a JSON object" % method)
    if reply.get("ok") is not True:
        reason = _one_line(reply.get("error", "reply without ok"))
        if reply.get("needed"):
            reason += " (needed: %s)" % _one_line(reply["needed"])
        raise NoticeError("%s: %s" % (method, reason))
    return reply


def _run(what, log_line, post):
    """Common frame: the only-log form, the checks and the one result line."""
    cut = ""
    try:
        settings = _settings()
        if settings is None:
            _finish("slack (not configured): " + log_line)
            return 0
        cut = settings["timeout_cut"]
        _start_deadline(settings["timeout"], what)
        line, status = "slack: posted " + post(settings), 0
    except NoticeError as e:
        line, status = "slack: not posted: %s (%s)" % (what, e), 1
    except Exception as e:  # never a traceback on the robot's console
        line, status = ("slack: not posted: %s (unexpected %s: %s)"
                        % (what, type(e).__name__, e)), 1
    _finish(line + (" (%s)" % cut if cut else ""))
    return status


def post_text(text, summary=None):
    """Post one text notice with chat.postMessage; exit status. summary
    stands for the text in the printed line (a text of several lines is
    still one line there)."""
    shown = text if summary is None else summary

    def post(settings):
        _call(settings, "chat.postMessage",
              json_body={"channel": settings["channel"], "text": text})
        return "notice: " + shown
    return _run(shown, shown, post)


def _read_picture(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise NoticeError("cannot read it: %s" % (e.strerror or type(e).__name__))
    if not data:
        raise NoticeError("the file is empty")
    return data


def post_picture(path=PICTURE):
    """Upload the picture to the channel in three steps; exit status."""
    def post(settings):
        data = _read_picture(path)
        # 1: ask for an upload address for a file of this name and size.
        ticket = _call(settings, "files.getUploadURLExternal",
                       fields={"filename": os.path.basename(path),
                               "length": str(len(data))})
        upload_url = ticket.get("upload_url")
        file_id = ticket.get("file_id")
        if not isinstance(upload_url, str) or not _is_safe_url(upload_url):
            raise NoticeError("files.getUploadURLExternal: reply has no usable upload_url"
                              " (an https address)")
        if not isinstance(file_id, str) or not file_id:
            raise NoticeError("files.getUploadURLExternal: reply has no file_id")
        # 2: send the bytes there. The address is already authorised, so the
        # token is not sent along.
        _send("upload", upload_url, data,
              {"Content-Type": "application/octet-stream"})
        # 3: share the uploaded file in the channel.
        _call(settings, "files.completeUploadExternal",
              json_body={"files": [{"id": file_id, "title": PICTURE_TITLE}],
                         "channel_id": settings["channel"],
                         "initial_comment": PICTURE_COMMENT})
        return path
    log_line = "would post " + path
    if not os.path.isfile(path):
        log_line += " (no such file)"
    return _run(path, log_line, post)

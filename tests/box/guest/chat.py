#!/usr/bin/env python3
"""A stand-in chat service on 127.0.0.1, answering the three Web API methods
the notice scripts call and taking the photograph's upload.

Each request is one line in OUT/chat.log: the method, then the text of a
message or the size and first bytes (hex) of an upload; each upload's bytes
are kept as OUT/upload-N.bin.
Usage: chat.py PORT OUT
"""
import http.server
import json
import os
import sys

PORT = int(sys.argv[1])
OUT = sys.argv[2]
uploads = 0


def log(line):
    with open(os.path.join(OUT, "chat.log"), "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, reply):
        body = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        global uploads
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        path = self.path
        if path.startswith("/upload/"):
            uploads += 1
            with open(os.path.join(OUT, "upload-%d.bin" % uploads), "wb") as f:
                f.write(body)
            log("upload %d bytes %s" % (len(body), body[:3].hex()))
            self.answer({"ok": True})
            return
        method = path.rsplit("/", 1)[-1]
        if not self.headers.get("Authorization", "").startswith("Bearer xoxb-"):
            log("%s without the token" % method)
            self.answer({"ok": False, "error": "not_authed"})
            return
        if method == "chat.postMessage":
            log("chat.postMessage " + json.loads(body).get("text", ""))
            self.answer({"ok": True})
        elif method == "files.getUploadURLExternal":
            log("files.getUploadURLExternal")
            self.answer({"ok": True, "file_id": "F1",
                         "upload_url": "http://127.0.0.1:%d/upload/F1" % PORT})
        elif method == "files.completeUploadExternal":
            log("files.completeUploadExternal")
            self.answer({"ok": True})
        else:
            log("unknown " + method)
            self.answer({"ok": False, "error": "unknown_method"})


http.server.HTTPServer(("127.0.0.1", PORT), Handler).serve_forever()

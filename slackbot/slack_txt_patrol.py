"""The patrol's own notices (its failsafes and its report): the text to post
is the script's one argument. The patrol runs it without a shell, so the text
is never read as a command; here it is posted as it is, but for control
characters other than line breaks and tabs, which are dropped, and bytes that
are not UTF-8 (a reading or a name the patrol passed on as it came), which
become U+FFFD.

The printed line shows the text's first line, and how many lines follow.
"""

import os
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ beside the scripts

import slack_common  # noqa: E402  (lies beside this script)

# Far more than any notice of the patrol's; the chat service takes more.
MAX_TEXT = 3000


def clean(text):
    # Python gives an argument's undecodable bytes as lone surrogates, which
    # no UTF-8 encoder takes: back to the bytes, and decoded with replacement.
    text = os.fsencode(text).decode("utf-8", "replace")
    kept = "".join(c for c in text if c in "\n\t" or (ord(c) >= 0x20 and ord(c) != 0x7F))
    return kept[:MAX_TEXT]


def summary_of(text):
    lines = text.split("\n")
    more = len(lines) - 1
    return lines[0] + (" (and %d more line%s)" % (more, "" if more == 1 else "s") if more else "")


def main(argv):
    if len(argv) != 2 or not clean(argv[1]).strip():
        print("slack: not posted: the patrol's notice needs its text as its one argument")
        return 2
    text = clean(argv[1])
    return slack_common.post_text(text, summary_of(text))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
